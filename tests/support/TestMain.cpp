#include "support/ProcessGuard.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program runs inside a QCoreApplication, so that code which hands work to
// the main thread through queued calls behaves as it does in the tool. Servers and tools a
// test starts end with the program, however it ends.
int main(int argc, char** argv) {
    ProcessGuard::Install();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
