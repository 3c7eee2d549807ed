#pragma once

#include <QString>
#include <QStringList>

// Process and window tools of the update engine, on the platform layer.

#include <functional>

// Starts the program, when it exists as a file, with the given parameters in the program's
// own folder and returns when it has ended, or as soon as keepWaiting says false (the program
// then runs on to its own end). While waiting, the calling thread's pending events run every
// 50 ms. A failure to start is not reported; the exit code is not read.
// Params are split into arguments as a command line is (blanks, double quotes).
void RunCommandLineServingEvents(const QString& exeName, const QString& params,
                                 const std::function<bool()>& keepWaiting);

// The titles of the top-level windows, each untrimmed, leaving out those that are empty after
// trimming blanks and control characters: what enumerating the windows with
// EnumWindowTitlesProc and GetWindowTitle collects. Empty without a display.
QStringList GetWindowTitles();
