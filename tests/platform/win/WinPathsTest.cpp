// Windows only: the module's file name and the user's temporary folder.
#include "platform/Paths.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

TEST(WinPaths, ExecutableAndProgramFolder) {
    const std::string exe = Paths::ExecutablePath();
    EXPECT_TRUE(exe.ends_with("/test_platform.exe")) << exe;
    EXPECT_EQ(exe.find('\\'), std::string::npos) << exe;
    EXPECT_TRUE(Paths::FileExists(exe));
    {
        TScopedEnv none("QX_PROGRAM_DIR", nullptr);
        // Without the override the folder is the executable's path up to and including its last
        // slash.
        EXPECT_EQ(Paths::ProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
    }
    // The override is normalized: backslashes become slashes and a final slash is added. It does
    // not affect ExecutablePath.
    TScopedEnv other("QX_PROGRAM_DIR", "C:\\data\\表示");
    EXPECT_EQ(Paths::ProgramFolder(), "C:/data/表示/");
    EXPECT_EQ(Paths::ExecutablePath(), exe);
}

TEST(WinPaths, TempFolderIsTheUsersOwn) {
    TTempFolder base;
    // Windows looks at TMP first when asked for the temporary folder. The value already ends in a
    // slash, which must not be doubled in the result.
    TScopedEnv tmp("TMP", (base.Path() + "/").c_str());
    EXPECT_EQ(Paths::TempFolder(), base.Path() + "/qxsupporttool/");
    EXPECT_EQ(Paths::UserSessionBus(), "");
}

TEST(WinPaths, FileAndDirectoryTests) {
    TTempFolder folder;
    WriteBytes(folder.Path("file.exe"), "x");
    std::filesystem::create_directory(NativePath(folder.Path("表示")));
    WriteBytes(folder.Path("表示/ソフト.ini"), "x");
    struct Case {
        std::string Path;
        bool File, Folder;
    };
    // Each test accepts only its own kind: a folder is not a file, and a missing or empty path is
    // neither.
    for (const Case& c :
         {Case{folder.Path("file.exe"), true, false}, Case{folder.Path("表示"), false, true},
          Case{folder.Path("表示/ソフト.ini"), true, false},
          Case{folder.Path("missing"), false, false}, Case{"", false, false}}) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(Paths::FileExists(c.Path), c.File);
        EXPECT_EQ(Paths::DirectoryExists(c.Path), c.Folder);
    }
}
