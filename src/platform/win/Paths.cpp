/*
 * Finds the temporary folder, the executable and the program folder, and tells whether a path is a
 * file or a folder. Paths from the system pass through Slashed, so the later searches and checks
 * need to know "/" only. The folders returned end in "/", so that a name can be put right behind
 * them.
 */
#include "platform/Paths.h"

#include "platform/win/WinText.h"

#include <system_error>
#include <windows.h>

// Paths are UTF-8 with "/" between names; the API takes either separator.
namespace {

std::string Slashed(const std::wstring& path) {
    std::string text = WinText::ToUtf8(path);
    // No byte of a longer UTF-8 character is 5C, so replacing byte by byte cannot damage one.
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// An empty folder would become "/", which is why ProgramFolder tests for empty beforehand.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string Environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    // The first call counts the terminating zero, the second does not, so this drops it: for
    // "D:\qx" the sizes are 6 and 5.
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return Slashed(value);
}

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(WinText::FromUtf8(path).c_str());
}

} // namespace

namespace Paths {

// GetTempPathW already takes the user's own folder (%TMP%, %TEMP%, else the profile's).
std::string TempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // 0 means failure, and a length above MAX_PATH means that the buffer was too small and holds
    // no usable path.
    const std::string base = length > 0 && length <= MAX_PATH
                                 ? Slashed(std::wstring(buffer, length))
                                 : std::string("C:/Windows/Temp/");
    return WithSlash(base) + "qxsupporttool/";
}

std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "GetModuleFileNameW");
        // A name that was cut off returns the full buffer size, so only a smaller length proves it
        // complete. The buffer grows from 260 to 520 and so on.
        if (length < buffer.size())
            return Slashed(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2); // cut off: the name did not fit
    }
}

std::string ProgramFolder() {
    // The variable, when set and not empty, takes precedence over the executable's own folder.
    const std::string folder = Environment(L"QX_PROGRAM_DIR");
    if (!folder.empty())
        return WithSlash(folder);
    const std::string exe = ExecutablePath();
    // Keeps the slash: "C:/Tools/qx.exe" gives "C:/Tools/".
    return exe.substr(0, exe.rfind('/') + 1);
}

// Programs find the session's bus themselves on Windows.
std::string UserSessionBus() {
    return {};
}

bool FileExists(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = Attributes(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so without the first test a
    // missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace Paths
