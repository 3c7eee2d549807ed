#pragma once

#include "common/MessageBox.h"

// The real answerer of the tool's message boxes: a modal QMessageBox over the active window,
// with the box's caption, icon, buttons and default button.
TMsgResult ShowMessageBoxDialog(const TMessageBoxRequest& request);

// Makes ShowMessageBoxDialog the answerer of every box.
void InstallMessageBoxDialog();
