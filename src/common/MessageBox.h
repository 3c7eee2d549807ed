#pragma once

#include "common/ApplicationTitle.h"

#include <QString>
#include <functional>

// Every message box of the tool goes through ShowMessageBox. Who answers it is replaceable:
// the window layer installs an answerer that shows a real modal box, tests install one that
// records the box and answers at once. With no answerer installed the box is written to
// stderr and answered with its default button, so nothing ever blocks on a window that no
// one can see.

enum TMsgIcon { miNone, miInformation, miWarning, miError, miQuestion };
enum TMsgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel };
enum TMsgResult { mrOK = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct TMessageBoxRequest {
    QString Text;
    QString Caption;
    TMsgIcon Icon;
    TMsgButtons Buttons;
    // The button that Enter presses, and the answer when nobody chooses; one of Buttons.
    TMsgResult DefaultButton;
};

using TMessageBoxAnswerer = std::function<TMsgResult(const TMessageBoxRequest&)>;

// Shows the box and returns the button that closed it. Each box names its default button.
// The answerer always runs on the main thread: a call from another thread goes through the
// main-thread hand-off and waits until the main thread has answered; an exception of the
// answerer reaches the caller.
TMsgResult ShowMessageBox(const QString& text, const QString& caption, TMsgIcon icon,
                          TMsgButtons buttons, TMsgResult defaultButton);

// Installs an answerer (an empty one restores the default) and returns the one it replaces.
TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);
