#include "app/ui/Application.h"

#include <gtest/gtest.h>

// Window tests run inside the tool's own application object (style, font, hint timing and
// the general error handler) on the offscreen platform, at device pixel ratio 1.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    // The browser's sandbox cannot run as root, as test machines often do.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
