#pragma once

#include <string>
#include <vector>

// Titles of the top-level windows of the X display named by $DISPLAY, as UTF-8 text
// (callers holding QStrings convert with QString::fromUtf8). Windows are those the window
// manager lists in _NET_CLIENT_LIST, or the root window's children when no window manager
// keeps that list. A title is _NET_WM_NAME, else WM_NAME (Latin-1 or UTF-8). Titles that are
// empty after trimming blanks and control characters are left out; the others are kept
// untrimmed. Without a display the list is empty.
// On Windows (win/WindowTitles.cpp): every top-level window EnumWindows lists, by its
// GetWindowTextW title, with the same rule for blank titles.
std::vector<std::string> EnumWindowTitles();
