#pragma once

#include "ScratchFolder.h"
#include "support/ScopedEnv.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// A scratch folder for the tests that build paths as strings.
class TTempFolder {
public:
    std::string Path(const std::string& name) const { return FPath + "/" + name; }
    const std::string& Path() const { return FPath; }

private:
    ScratchFolder FFolder;
    std::string FPath = FFolder.Path().string();
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
