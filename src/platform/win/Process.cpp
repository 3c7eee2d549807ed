#include "platform/Process.h"

#include "platform/win/WinText.h"

#include <windows.h>

namespace {

// One argument quoted so that the C runtime's splitting (CommandLineToArgvW) gives it back as it
// is: backslashes count only before a quote.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Starts exeName in workFolder; the process handle, or nullptr. The program's own name is the
// first argument, as programs expect; no handle other than the standard ones reaches it.
HANDLE Spawn(const std::string& exeName, const std::vector<std::string>& args,
             const std::string& workFolder, DWORD flags) {
    const std::wstring program = WinText::FromUtf8(exeName);
    const DWORD attributes = GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    // The working folder changes before the program is looked up: a relative name would then
    // point elsewhere than the file tested above.
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(program.c_str(), 32768, full, nullptr);
    if (length == 0 || length >= 32768)
        return nullptr;
    std::wstring commandLine = Quoted(full);
    for (const std::string& arg : args)
        commandLine += L" " + Quoted(WinText::FromUtf8(arg));

    const std::wstring folder = WinText::FromUtf8(workFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(full, commandLine.data(), nullptr, nullptr, FALSE,
                        flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

} // namespace

bool StartDetached(const std::string& exeName, const std::string& workFolder) {
    HANDLE process = Spawn(exeName, {}, workFolder, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
    if (process == nullptr)
        return false;
    CloseHandle(process);
    return true;
}

bool SpawnAndWait(const std::string& exeName, const std::vector<std::string>& args,
                  const std::string& workFolder, const std::function<bool()>& keepWaiting,
                  int& exitCode) {
    HANDLE process = Spawn(exeName, args, workFolder, 0);
    if (process == nullptr)
        return false;
    // A process handle lets the program end and be gone on its own: closing it after a given-up
    // wait leaves nothing behind.
    for (;;) {
        if (WaitForSingleObject(process, 50) != WAIT_TIMEOUT) {
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            CloseHandle(process);
            exitCode = static_cast<int>(code);
            return true;
        }
        if (keepWaiting && !keepWaiting()) {
            CloseHandle(process);
            return false;
        }
    }
}

bool SpawnAndWait(const std::string& exeName, const std::vector<std::string>& args,
                  const std::string& workFolder, const std::function<bool()>& keepWaiting) {
    int ignored = 0;
    return SpawnAndWait(exeName, args, workFolder, keepWaiting, ignored);
}
