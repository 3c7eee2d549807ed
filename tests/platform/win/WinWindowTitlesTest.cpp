// Windows only: EnumWindows. Under wine without a display a window can be made only with wine's
// null graphics driver (scripts/test-windows sets it); without it the test skips, saying so.
#include "platform/WindowTitles.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <windows.h>

TEST(WinWindowTitles, ListsTopLevelWindowsWithTitles) {
    const wchar_t* title = L"\u66f4\u65b0\u30c4\u30fc\u30eb QX"; // 更新ツール QX
    HWND window = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND blank = CreateWindowExW(0, L"STATIC", L" \t ", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        GTEST_SKIP() << "no window can be made here (no display)";
    const std::vector<std::string> titles = EnumWindowTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "更新ツール QX"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), " \t "), titles.end());
    DestroyWindow(window);
    if (blank)
        DestroyWindow(blank);
    const std::vector<std::string> after = EnumWindowTitles();
    EXPECT_EQ(std::find(after.begin(), after.end(), "更新ツール QX"), after.end());
}
