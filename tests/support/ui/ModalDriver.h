#pragma once

#include <functional>

class QWidget;

// Acts on the next modal window when it appears, so a test can open a modal dialog or box with
// exec() and still drive it. The action should close the window; one still open a second
// after the action is rejected, and one that never appears within the time-out fails the test,
// so no test blocks.
void WhenModal(std::function<void(QWidget* modal)> action, int timeoutMs = 20000);
