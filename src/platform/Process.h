#pragma once

#include <functional>
#include <string>
#include <vector>

// On Windows (win/Process.cpp) through CreateProcessW, each argument quoted so that the C
// runtime's splitting gives it back as it is; names and arguments are UTF-8.

// Starts the program at exeName with the given arguments (passed as they are, no shell and
// no command-line parsing) in the folder workFolder, and waits for its end. Between checks,
// 50 ms apart, it calls keepWaiting when one is given (the main thread runs its events there,
// so that windows stay responsive); when that returns false the wait is given up and the
// program is left to run to its end, collected by a thread of its own. The program inherits
// the environment and the standard input and outputs, no other open files.
// Returns false at once, starting nothing, when exeName is not an existing file or cannot be
// started (not executable, working folder missing), and false when the wait was given up;
// true when the program has ended. Its exit code is not read.
bool SpawnAndWait(const std::string& exeName, const std::vector<std::string>& args,
                  const std::string& workFolder, const std::function<bool()>& keepWaiting);
// The same, and exitCode is the program's exit code when it has ended (true returned): on
// Windows the process's exit code; elsewhere the exit status, or 128 + the signal that ended it.
bool SpawnAndWait(const std::string& exeName, const std::vector<std::string>& args,
                  const std::string& workFolder, const std::function<bool()>& keepWaiting,
                  int& exitCode);

// Starts the program at exeName, without arguments, in the folder workFolder and returns at
// once. The program runs in a session of its own, so it outlives this process and its
// terminal; it inherits the environment and the standard input and outputs, no other open
// files. False, starting nothing, when exeName is not an existing file or cannot be started.
bool StartDetached(const std::string& exeName, const std::string& workFolder);
