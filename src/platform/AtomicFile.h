#pragma once

#include <string>

// Replaces fileName with contents as a whole: a temporary file "<fileName>.<pid>.<n>.tmp" in
// the same folder (so the rename cannot cross file systems), created exclusively, given the
// previous file's mode, synced, renamed over fileName, and the folder synced. A failed or
// interrupted replacement leaves the previous file as it was. Temporary files that earlier
// replacements of fileName left behind (this user's, of a process that no longer runs) are
// removed first.
// Throws std::system_error carrying the errno and fileName.
// On Windows (win/AtomicFile.cpp) the temporary file is written, flushed and moved over fileName
// with MoveFileExW (replace existing, write through); file names are UTF-8, and the error
// carried is the system's error code (std::system_category).
void ReplaceFileAtomically(const std::string& fileName, const std::string& contents);
