#pragma once

#include "support/ScopedEnv.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

// A fresh folder under the temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
#ifdef _WIN32
        // No mkdtemp: a random name, made exclusively.
        std::random_device random;
        std::error_code error;
        for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
            const auto path =
                std::filesystem::temp_directory_path() / ("qxplatform-" + std::to_string(random()));
            if (std::filesystem::create_directory(path, error))
                FPath = path;
        }
        if (FPath.empty())
            ADD_FAILURE() << "no scratch folder";
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qxplatform-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        FPath = pattern;
#endif
    }
    ~ScratchFolder() {
        // A test may have left the folder read-only.
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};
