#include "app/ui/Application.h"
#include "support/ProcessGuard.h"

#include <gtest/gtest.h>

#ifndef QX_TEST_PLATFORM
#define QX_TEST_PLATFORM "offscreen"
#endif

// Window tests run inside the tool's own application object (style, font, hint timing and
// the general error handler) at device pixel ratio 1 (unless asked otherwise), on the offscreen
// platform unless the program is built for another (the journeys run on a real X server).
int main(int argc, char** argv) {
    // Servers and browser helpers end with the test program, however it ends.
    ProcessGuard::Install();
    // The platform with options of its own (a screen of another size) is kept.
    if (!qgetenv("QT_QPA_PLATFORM").startsWith(QX_TEST_PLATFORM ":"))
        qputenv("QT_QPA_PLATFORM", QX_TEST_PLATFORM);
    // QX_TEST_SCALE_FACTOR runs them on a scaled screen instead (high-density checks).
    const QByteArray scale = qgetenv("QX_TEST_SCALE_FACTOR");
    qputenv("QT_SCALE_FACTOR", scale.isEmpty() ? QByteArray("1") : scale);
    // The browser engine's library where the build made it, for the test programs and the
    // tool copies they start, none of which has it beside itself.
    if (qEnvironmentVariableIsEmpty("QX_BROWSER_ENGINE_DIR"))
        qputenv("QX_BROWSER_ENGINE_DIR", QX_BROWSER_ENGINE_DIR);
    // The browser's sandbox cannot run as root, as test machines often do.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
