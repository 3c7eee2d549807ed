#pragma once

#include <chrono>
#include <functional>

// Runs a nested event loop, as a modal box does, until the condition holds or the time is up
// (the condition is looked at every 5 ms). True when the condition held.
bool RunNestedLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
