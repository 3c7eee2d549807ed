#pragma once

#include <QString>
#include <QStringList>

// Process and window tools of the update engine, on the platform layer.

// Starts the program (when it exists as a file) with the given parameters, in the program's
// own folder, and returns when it has ended. While waiting, the calling thread's pending
// events run every 50 ms. A failure to start is not reported; the exit code is not read.
void RunAndWait(const QString& exeName, const QString& params);

// The titles of all top-level windows whose title is not empty after trimming blanks and
// control characters; each title untrimmed. Empty without a display.
QStringList EnumWindowTitles();
