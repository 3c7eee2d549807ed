#pragma once

#include "common/MessageBox.h"

#include <deque>
#include <functional>
#include <vector>

// Answers the tool's message boxes from a script while it lives: each box takes the next queued
// answer (or runs the next queued action, which may run events while the box is "open"), is
// recorded, and a box that finds the script empty fails the test and is answered with its
// default button. Boxes left unanswered in the script fail the test at the end.
class TScriptedBoxes {
public:
    using TAction = std::function<TMsgResult(const TMessageBoxRequest&)>;

    TScriptedBoxes();
    ~TScriptedBoxes();
    TScriptedBoxes(const TScriptedBoxes&) = delete;
    TScriptedBoxes& operator=(const TScriptedBoxes&) = delete;

    void Answer(TMsgResult answer);
    void Then(TAction action);

    const std::vector<TMessageBoxRequest>& Shown() const { return FShown; }
    int Count() const { return static_cast<int>(FShown.size()); }

private:
    TMsgResult Next(const TMessageBoxRequest& request);

    std::deque<TAction> FScript;
    std::vector<TMessageBoxRequest> FShown;
    TMessageBoxAnswerer FPrevious;
};
