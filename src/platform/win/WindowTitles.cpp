/*
 * Collects window titles as UTF-8 strings: EnumWindows calls AddTitle for one window after
 * another, and the list travels through the LPARAM. Titles made only of spaces and control
 * characters are left out.
 */
#include "platform/WindowTitles.h"

#include "platform/win/WinText.h"

#include <windows.h>

namespace {

bool Blank(const std::wstring& title) {
    for (wchar_t c : title)
        if (!iswspace(c) && !iswcntrl(c))
            return false;
    return true;
}

BOOL CALLBACK AddTitle(HWND window, LPARAM list) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return TRUE;
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    // The title may change after its length was asked, so the count really copied decides the
    // size.
    title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
    if (!Blank(title))
        reinterpret_cast<std::vector<std::string>*>(list)->push_back(WinText::ToUtf8(title));
    return TRUE;
}

} // namespace

// Every top-level window of the desktop, shown or hidden, as EnumWindows lists them.
std::vector<std::string> EnumWindowTitles() {
    std::vector<std::string> titles;
    EnumWindows(AddTitle, reinterpret_cast<LPARAM>(&titles));
    return titles;
}
