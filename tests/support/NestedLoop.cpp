/*
 * Looks at a condition from a repeating timer inside a local event loop, while a second timer ends
 * the wait.
 */
#include "support/NestedLoop.h"

#include <QEventLoop>
#include <QTimer>

bool RunNestedLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    if (condition())
        return true;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (condition())
            loop.quit();
    });
    look.start(5);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked afresh, as the limit may have ended the loop.
    return condition();
}
