#include "platform/Paths.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace {

struct TFolderCase {
    const char* Value; // nullptr: variable unset
    std::string Expected;
};

TEST(Paths, TempFolderIsTheUsersOwnUnderTmpdir) {
    const std::string own = "qxsupporttool-" + std::to_string(::geteuid()) + "/";
    const std::vector<TFolderCase> cases = {
        {nullptr, "/tmp/" + own},
        {"", "/tmp/" + own},
        {"/var/tmp", "/var/tmp/" + own},
        {"/data/tmp/", "/data/tmp/" + own},
    };
    for (const TFolderCase& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "unset");
        TScopedEnv env("TMPDIR", c.Value);
        EXPECT_EQ(Paths::TempFolder(), c.Expected);
    }
}

TEST(Paths, ProgramFolderIsTheExecutablesOrTheOverride) {
    {
        TScopedEnv env("QX_PROGRAM_DIR", nullptr);
        std::string folder = Paths::ProgramFolder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), '/');
        EXPECT_TRUE(Paths::FileExists(folder + "test_platform")) << folder;
    }
    {
        TScopedEnv env("QX_PROGRAM_DIR", "/srv/qx");
        EXPECT_EQ(Paths::ProgramFolder(), "/srv/qx/");
    }
}

// The running program stays where it is whatever data folder the override names.
TEST(Paths, ExecutablePathIgnoresTheOverride) {
    TScopedEnv env("QX_PROGRAM_DIR", "/srv/qx");
    const std::string exe = Paths::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "test_platform");
    EXPECT_TRUE(Paths::FileExists(exe));
}

TEST(Paths, FileAndDirectoryTests) {
    TTempFolder folder;
    WriteBytes(folder.Path("file.exe"), "MZ");
    std::filesystem::create_directory(folder.Path("dir"));
    std::filesystem::create_symlink(folder.Path("file.exe"), folder.Path("link.exe"));
    std::filesystem::create_symlink(folder.Path("gone"), folder.Path("dangling.exe"));
    struct TCase {
        std::string Name;
        bool File;
        bool Directory;
    };
    const std::vector<TCase> cases = {
        {"file.exe", true, false}, {"dir", false, true},      {"dir/", false, true},
        {"missing", false, false}, {"link.exe", true, false}, {"dangling.exe", false, false},
        {"", false, true}, // the folder itself: Path("") ends in "/"
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Paths::FileExists(folder.Path(c.Name)), c.File);
        EXPECT_EQ(Paths::DirectoryExists(folder.Path(c.Name)), c.Directory);
    }
}

} // namespace
