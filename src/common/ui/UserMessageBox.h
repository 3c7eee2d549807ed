#pragma once

#include "common/MessageBox.h"
#include "common/UserMessage.h"

// A message of the core in a box under its own caption, with the one button OK.
inline void ShowUserMessage(const TUserMessage& message, TMsgIcon icon) {
    ShowMessageBox(message.Text, message.Caption, icon, mbOK, mrOK);
}
