#pragma once

#include <string>

// Folders and file tests. Every folder is returned with a trailing "/".
// On Windows (win/Paths.cpp) paths are UTF-8 with "/" between names: the temporary folder is
// "qxsupporttool/" in GetTempPathW's, the executable GetModuleFileNameW's, and there is no
// session bus to name.
namespace Paths {

// The user's private temporary folder: "qxsupporttool-<uid>" under $TMPDIR, else under /tmp.
// Only the name: MakePrivateFolder (FileOps) makes and checks it before each use, since /tmp
// is shared by every local user and anyone may have put something at that name first.
std::string TempFolder();

// The full path of the running executable, links resolved. Throws std::system_error if
// /proc/self/exe cannot be read.
std::string ExecutablePath();

// The folder of the running executable, where the tool keeps its data files. The environment
// variable QX_PROGRAM_DIR, when set and not empty, names another folder instead: tests and the
// demo run with a data folder of their own. Throws std::system_error if /proc/self/exe cannot
// be read.
std::string ProgramFolder();

// The address of the user's own session bus, the socket "bus" in $XDG_RUNTIME_DIR, when it
// exists and belongs to the user; empty otherwise.
std::string UserSessionBus();

// True when the path names something that exists and is not a folder (links followed).
bool FileExists(const std::string& path);
// True when the path names a folder (links followed).
bool DirectoryExists(const std::string& path);

} // namespace Paths
