#include "platform/Registry.h"

#include "platform/win/WinText.h"

#include <windows.h>

namespace {

// The maker's products are 32-bit programs: their keys live in the 32-bit view, which on
// 64-bit Windows is not the one a 64-bit program opens by default.
constexpr REGSAM ReadAccess = KEY_READ | KEY_WOW64_32KEY;

// The path below HKEY_LOCAL_MACHINE without leading and trailing "\", which the API refuses.
// Trimmed after conversion: in UTF-16 a "\" is never part of another character.
std::wstring NormalKey(const std::string& keyPath) {
    std::wstring key = WinText::FromCp932(keyPath);
    const std::size_t first = key.find_first_not_of(L'\\');
    if (first == std::wstring::npos)
        return {};
    return key.substr(first, key.find_last_not_of(L'\\') - first + 1);
}

class OpenKey {
public:
    explicit OpenKey(const std::string& keyPath) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, NormalKey(keyPath).c_str(), 0, ReadAccess, &FKey) !=
            ERROR_SUCCESS)
            FKey = nullptr;
    }
    ~OpenKey() {
        if (FKey)
            RegCloseKey(FKey);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return FKey; }

private:
    HKEY FKey = nullptr;
};

} // namespace

namespace Registry {

std::string StorePath() {
    return "HKEY_LOCAL_MACHINE (32-bit view)";
}

bool KeyExists(const std::string& keyPath) {
    return OpenKey(keyPath).get() != nullptr;
}

bool ReadValue(const std::string& keyPath, const std::string& name, std::string& value) {
    value.clear();
    OpenKey key(keyPath);
    if (!key.get())
        return false;
    const std::wstring valueName = WinText::FromCp932(name);
    // The value may grow between the size query and the read: ask again until it fits.
    std::wstring data;
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LONG rc = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.empty() && size > 0)) {
            data.resize(size / sizeof(wchar_t) + 1);
            continue;
        }
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        // Stored text need not end with a NUL, or may carry several.
        data.resize(size / sizeof(wchar_t));
        const std::size_t end = data.find(L'\0');
        if (end != std::wstring::npos)
            data.resize(end);
        value = WinText::ToCp932(data);
        return true;
    }
}

} // namespace Registry
