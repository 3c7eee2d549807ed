/*
 * Installs itself as the answerer of message boxes and plays a queue of actions, one per box.
 * Fixed answers are queued as actions too, so both kinds keep one common order.
 */
#include "support/ui/ScriptedBoxes.h"

#include <gtest/gtest.h>

TScriptedBoxes::TScriptedBoxes() {
    FPrevious = SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) { return Next(r); });
}

TScriptedBoxes::~TScriptedBoxes() {
    SetMessageBoxAnswerer(FPrevious);
    EXPECT_TRUE(FScript.empty()) << FScript.size() << " scripted box(es) never shown";
}

void TScriptedBoxes::Answer(TMsgResult answer) {
    FScript.push_back([answer](const TMessageBoxRequest&) { return answer; });
}

void TScriptedBoxes::Then(TAction action) {
    FScript.push_back(std::move(action));
}

TMsgResult TScriptedBoxes::Next(const TMessageBoxRequest& request) {
    FShown.push_back(request);
    if (FScript.empty()) {
        ADD_FAILURE() << "unexpected box [" << request.Caption.toStdString() << "] "
                      << request.Text.toStdString();
        return request.DefaultButton;
    }
    // Taken off the queue before it runs, because an action that runs events may bring up another
    // box and re-enter Next, which must then find the following entry.
    TAction action = std::move(FScript.front());
    FScript.pop_front();
    return action(request);
}
