#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Every process a test program starts ends with it, however it ends: a crash, an abort, a
// sanitizer report or a time-out kill as well as a normal exit. The program marks its
// environment with a token of its own, which every helper it starts inherits (the reference
// server and its forked workers, the browser's helper processes, tools started detached), and
// forks a watchdog that waits on a pipe only the program holds. When the pipe closes, the
// program is gone, and the watchdog kills every process still carrying the token.
//
// A helper whose parent dies is handed to init and would otherwise run on: PHP's built-in
// server does not end its workers when the master is killed, and a detached tool has no
// parent to watch at all.
namespace ProcessGuard {

// The variable holding the tokens, separated by ':'; a program started by another test
// program keeps the tokens it inherited and adds its own.
inline constexpr const char* kVariable = "QX_TEST_PROCESSES";

// Marks the program's environment and starts its watchdog. Called first in main, while the
// program has one thread.
void Install();

// The processes other than the caller whose environment at start carried the token.
std::vector<pid_t> Marked(const std::string& token);

} // namespace ProcessGuard
