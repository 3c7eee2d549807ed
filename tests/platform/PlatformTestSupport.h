#pragma once

#include "ScratchFolder.h"
#include "support/ScopedEnv.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// The file system's path of a path string as the platform layer takes it: bytes on POSIX,
// UTF-8 on Windows (where a narrow path would be read in the ANSI code page).
inline std::filesystem::path NativePath(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return std::filesystem::path(path);
#endif
}

// A scratch folder for the tests that build paths as strings (with "/" on every system).
class TTempFolder {
public:
    std::string Path(const std::string& name) const { return FPath + "/" + name; }
    const std::string& Path() const { return FPath; }

private:
    static std::string PathString(const std::filesystem::path& path) {
#ifdef _WIN32
        const std::u8string text = path.generic_u8string();
        return std::string(text.begin(), text.end());
#else
        return path.string();
#endif
    }

    ScratchFolder FFolder;
    std::string FPath = PathString(FFolder.Path());
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(NativePath(path), std::ios::binary) << bytes;
}
