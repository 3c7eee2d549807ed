/*
 * Saves a file so that the target keeps its old contents until a complete new file takes over its
 * name. The contents go to a temporary file, which is flushed, closed and then moved over the
 * target. Leftovers of ended processes are cleared first. When a step fails after the temporary
 * was created, it is deleted and a system_error with the Windows error code is thrown.
 */
#include "platform/AtomicFile.h"

#include "platform/FileNames.h"
#include "platform/win/WinText.h"

#include <atomic>
#include <system_error>
#include <windows.h>

namespace {

[[noreturn]] void ThrowError(DWORD error, const std::string& fileName) {
    throw std::system_error(static_cast<int>(error), std::system_category(), fileName);
}

// Index just after the last separator of either kind, 0 for a bare name: "C:/a\b.ini" gives 5.
std::size_t NameStart(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

bool ProcessRuns(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // A running process may refuse to be opened, so any other error counts as running and its file
    // stays.
    if (process == nullptr)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, hence the look at
    // its exit code.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// Removes the temporary files that killed saves left beside fileName, those of processes that
// no longer run. Best effort: a file that cannot be removed does not stop the save.
void RemoveStaleTemporaries(const std::string& fileName) {
    const std::size_t start = NameStart(fileName);
    const std::string folder = fileName.substr(0, start);
    const std::string base = fileName.substr(start);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WinText::FromUtf8(fileName + ".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = WinText::ToUtf8(found.cFileName);
        const unsigned long long owner = TemporaryNameOwner(name, base);
        // A number too large for a process id becomes 0 and is skipped. This process's own files
        // are skipped as well, since another thread may be writing one.
        const DWORD pid = owner <= MAXDWORD ? static_cast<DWORD>(owner) : 0;
        if (pid == 0 || pid == GetCurrentProcessId() || ProcessRuns(pid) ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        DeleteFileW(WinText::FromUtf8(folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

void ReplaceFileAtomically(const std::string& fileName, const std::string& contents) {
    RemoveStaleTemporaries(fileName);
    static std::atomic<unsigned> counter{0};
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    while (file == INVALID_HANDLE_VALUE) {
        temp = WinText::FromUtf8(TemporaryName(fileName, GetCurrentProcessId(), counter++));
        // CREATE_NEW fails on a name already taken, so no existing file is overwritten; the loop
        // then tries the next counter value.
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            ThrowError(GetLastError(), fileName);
    }
    // The error code comes in as an argument, read before CloseHandle and DeleteFileW can change
    // the thread's last error.
    auto fail = [&](DWORD error) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        DeleteFileW(temp.c_str());
        ThrowError(error, fileName);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        // WriteFile takes a 32-bit length, so larger contents go out in pieces of at most 1 GiB.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr))
            fail(GetLastError());
        done += written;
    }
    if (!FlushFileBuffers(file))
        fail(GetLastError());
    // The file was opened without sharing, so it has to be closed before the move. Clearing the
    // variable keeps fail from closing the handle twice.
    const BOOL closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed)
        fail(GetLastError());
    // Write-through: the call returns once the new name is on the disk.
    if (!MoveFileExW(temp.c_str(), WinText::FromUtf8(fileName).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(GetLastError());
}
