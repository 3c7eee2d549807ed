/*
 * Reads the FileVersion string from a program file's version resource and returns it as UTF-8; a
 * file without that string gives false and leaves fileVersion untouched.
 */
#include "platform/PeVersion.h"

#include "platform/win/WinText.h"

#include <vector>
#include <windows.h>

bool ReadPeFileVersion(const std::string& fileName, std::string& fileVersion) {
    const std::wstring name = WinText::FromUtf8(fileName);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
    if (size == 0)
        return false;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, data.data()))
        return false;
    wchar_t* value = nullptr;
    UINT length = 0;
    // Only this one string table is asked, so version text stored under another table gives false.
    // The result points into data, which must outlive it.
    if (!VerQueryValueW(data.data(), L"\\StringFileInfo\\041103A4\\FileVersion",
                        reinterpret_cast<void**>(&value), &length) ||
        value == nullptr)
        return false;
    // The length counts the closing NUL when there is one.
    std::wstring text(value, length);
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    fileVersion = WinText::ToUtf8(text);
    return true;
}
