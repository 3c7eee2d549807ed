#pragma once

#include <cstdlib>
#ifdef _WIN32
#include <filesystem>
#endif
#include <optional>
#include <string>

// Sets (or, with nullptr, unsets) an environment variable until the end of the scope.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value) : FName(name) {
#ifdef _WIN32
        if (const wchar_t* old = ::_wgetenv(Wide(name).c_str())) {
            const std::u8string text = std::filesystem::path(old).u8string();
            FOld = std::string(text.begin(), text.end());
        }
#else
        if (const char* old = std::getenv(name))
            FOld = old;
#endif
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TScopedEnv() {
        if (FOld)
            setenv(FName.c_str(), FOld->c_str(), 1);
        else
            unsetenv(FName.c_str());
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
#ifdef _WIN32
    // The wide environment, which the system and programs started from here see; values are
    // UTF-8 here. An empty value removes the variable.
    static std::wstring Wide(const char* utf8) {
        const std::string text = utf8;
        return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
    }
    static void setenv(const char* name, const char* value, int) {
        ::_wputenv_s(Wide(name).c_str(), Wide(value).c_str());
    }
    static void unsetenv(const char* name) {
        ::_wputenv_s(Wide(name).c_str(), L"");
    }
#endif
    std::string FName;
    std::optional<std::string> FOld;
};
