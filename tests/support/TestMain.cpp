#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program runs inside a QCoreApplication, so that code which hands work to
// the main thread through queued calls behaves as it does in the tool.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
