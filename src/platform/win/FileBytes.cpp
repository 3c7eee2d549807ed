/*
 * Reads a whole file into a string; the result is empty for an empty file and also when opening or
 * any read fails.
 */
#include "platform/FileBytes.h"

#include "platform/win/WinText.h"

#include <windows.h>

std::string ReadFileBytes(const std::string& fileName) {
    HANDLE file = CreateFileW(WinText::FromUtf8(fileName).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string data;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            data.clear();
            break;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    CloseHandle(file);
    return data;
}
