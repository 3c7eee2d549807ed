// Windows only: the real registry, read through the 32-bit view.
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

// A key of this test under HKEY_LOCAL_MACHINE\SOFTWARE in one view, removed at the end.
class TTestKey {
public:
    // Also creates missing parent keys on the way. Writing below HKEY_LOCAL_MACHINE needs
    // administrator rights.
    TTestKey(const std::wstring& path, REGSAM view) : FPath(path), FView(view) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | view, nullptr, &FKey, nullptr),
                  ERROR_SUCCESS);
    }
    ~TTestKey() {
        RegCloseKey(FKey);
        // Deletes this one key only; parents created along with it are left for TTestRoot.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, FPath.c_str(), FView, 0);
    }
    void Set(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ) {
        EXPECT_EQ(RegSetValueExW(FKey, name.c_str(), 0, type,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Stores exactly the given bytes, which allows types other than text and strings without a
    // closing null.
    void SetRaw(const std::wstring& name, DWORD type, const void* data, DWORD size) {
        EXPECT_EQ(RegSetValueExW(FKey, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }

private:
    std::wstring FPath;
    REGSAM FView;
    HKEY FKey = nullptr;
};

// Removes this test's keys from both views at the end.
class TTestRoot {
public:
    explicit TTestRoot(std::wstring name) : FName(std::move(name)) {}
    ~TTestRoot() {
        // The two views keep separate copies of SOFTWARE, so a tree made in one is not removed
        // through the other.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY software = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view,
                              &software) == ERROR_SUCCESS) {
                RegDeleteTreeW(software, FName.c_str());
                RegCloseKey(software);
            }
        }
    }

private:
    std::wstring FName;
};

std::string Read(const std::string& key, const std::string& name) {
    std::string value = "unchanged";
    return Registry::ReadValue(key, name, value) ? value : "<none:" + value + ">";
}

} // namespace

TEST(WinRegistry, ReadsTheMakersKeysInThe32BitView) {
    const std::wstring path = L"SOFTWARE\\QxPlatformTest" + std::to_wstring(GetCurrentProcessId());
    const std::string key = "SOFTWARE\\QxPlatformTest" + std::to_string(GetCurrentProcessId());
    // Declared before the keys and so destroyed after them, when their handles are closed.
    TTestRoot root(L"QxPlatformTest" + std::to_wstring(GetCurrentProcessId()));
    TTestKey product(path + L"\\Korven\\7.0", KEY_WOW64_32KEY);
    product.Set(L"", L"default text");
    product.Set(L"InstallDir", L"C:\\Program Files (x86)\\Korven\\");
    product.Set(L"Edition", L"\u6a19\u6e96\u7248");              // 標準版
    product.Set(L"Folder", L"\u8868\u793a\\\u30bd\u30d5\u30c8"); // 表示\ソフト: trail bytes 0x5C
    product.Set(L"Expand", L"%ProgramFiles%\\Korven", REG_EXPAND_SZ);
    const DWORD number = 7;
    product.SetRaw(L"Count", REG_DWORD, &number, sizeof number);
    // Six bytes without a closing null: the reader must neither lose the "c" nor read past the
    // end.
    product.SetRaw(L"Unterminated", REG_SZ, L"abc", 3 * sizeof(wchar_t));
    // Exists in the 64-bit view only, so finding it would mean that the wrong view was read.
    TTestKey only64(path + L"\\Only64", KEY_WOW64_64KEY);
    only64.Set(L"Name", L"64-bit view");

    struct Case {
        std::string Key, Name, Expected;
    };
    // Text comes back in Shift-JIS, where the first character of Folder is 95 5C; the real
    // separator is the lone backslash after A6. REG_EXPAND_SZ is returned without expanding the
    // variable, and a number does not count as text.
    const Case cases[] = {
        {key + "\\Korven\\7.0", "", "default text"},
        {"\\" + key + "\\korven\\7.0\\", "installdir", "C:\\Program Files (x86)\\Korven\\"},
        {key + "\\Korven\\7.0", "Edition", "\x95\x57\x8f\x80\x94\xc5"},
        {key + "\\Korven\\7.0", "Folder", "\x95\x5c\x8e\xa6\\\x83\x5c\x83\x74\x83\x67"},
        {key + "\\Korven\\7.0", "Expand", "%ProgramFiles%\\Korven"},
        {key + "\\Korven\\7.0", "Unterminated", "abc"},
        {key + "\\Korven\\7.0", "Count", "<none:>"},
        {key + "\\Korven\\7.0", "Missing", "<none:>"},
        {key + "\\Korven\\8.0", "", "<none:>"},
        {key + "\\Only64", "Name", "<none:>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key + " / " + c.Name);
        EXPECT_EQ(Read(c.Key, c.Name), c.Expected);
    }
    EXPECT_TRUE(Registry::KeyExists(key + "\\Korven\\7.0"));
    // This key was never created by name; it came into being as the parent of 7.0.
    EXPECT_TRUE(Registry::KeyExists(key + "\\KORVEN\\"));
    EXPECT_FALSE(Registry::KeyExists(key + "\\Korven\\8.0"));
    EXPECT_FALSE(Registry::KeyExists(key + "\\Only64"));
}
