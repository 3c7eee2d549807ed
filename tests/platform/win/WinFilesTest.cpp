// Windows only: atomic replacement with MoveFileExW, folder and file operations on wide names.
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/ThreadFolder.h"

#include "PlatformTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <system_error>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// Lists one level only. The names are taken as UTF-8, because a narrow string from the path would
// depend on the system's code page, and sorted, because the iterator promises no order.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(NativePath(folder))) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no process has: Windows ids are multiples of 4.
std::string EndedProcessId() {
    // The largest 32-bit number is 4294967295; this one is two less and leaves 1 when divided by
    // 4.
    return "4294967293";
}

} // namespace

// Temporary names are built from the target, a process id, a number and ".tmp". A save removes
// those left for its own target by a process that has ended, and keeps the ones of a running
// process, of other targets and of names without a numeric id.
TEST(WinAtomicFile, ReplacesWholeFilesAndCleansUpAfterKilledSaves) {
    TTempFolder folder;
    const std::string path = folder.Path("設定.ini");
    WriteBytes(path, "old contents, longer than the new");
    const std::string own = std::to_string(GetCurrentProcessId());
    WriteBytes(path + "." + EndedProcessId() + ".0.tmp", "killed save");
    WriteBytes(path + "." + own + ".99.tmp", "a save of this process under way");
    WriteBytes(folder.Path("other.ini." + EndedProcessId() + ".0.tmp"), "another file's");
    WriteBytes(path + ".x.0.tmp", "not a temporary name");

    ReplaceFileAtomically(path, "new\r\n");
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    // The expected order is by bytes: "other" comes before the Japanese names, and a digit after
    // the dot before "x".
    EXPECT_EQ(Names(folder.Path()),
              (std::vector<std::string>{"other.ini." + EndedProcessId() + ".0.tmp", "設定.ini",
                                        "設定.ini." + own + ".99.tmp", "設定.ini.x.0.tmp"}));
    // A target that does not exist yet is created, and empty text still gives a file.
    ReplaceFileAtomically(folder.Path("new.ini"), "");
    EXPECT_TRUE(fs::exists(NativePath(folder.Path("new.ini"))));
    EXPECT_EQ(ReadBytes(folder.Path("new.ini")), "");
}

TEST(WinAtomicFile, FailedReplacementThrowsAndLeavesNothingBehind) {
    TTempFolder folder;
    fs::create_directory(NativePath(folder.Path("Taken")));
    WriteBytes(folder.Path("Taken/inner"), "x");
    // The first target has no parent folder, the second is itself a folder with a file in it. In
    // both cases the listing must show neither a temporary file nor a newly made folder.
    for (const std::string& target : {folder.Path("Missing/Setting.ini"), folder.Path("Taken")}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(ReplaceFileAtomically(target, "text"), std::system_error);
        EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"Taken"}));
    }
    EXPECT_EQ(ReadBytes(folder.Path("Taken/inner")), "x");
}

TEST(WinFileOps, CopyDeleteAndFreshFoldersOnWideNames) {
    TTempFolder folder;
    const std::string from = folder.Path("元");
    fs::create_directories(NativePath(from + "/下/深い"));
    WriteBytes(from + "/a.txt", "new a");
    WriteBytes(from + "/下/深い/b.txt", "b");
    const std::string to = folder.Path("先");
    fs::create_directories(NativePath(to));
    WriteBytes(to + "/a.txt", "old a");
    WriteBytes(to + "/kept.txt", "kept");

    std::string error;
    // The copy merges: files of the same name are overwritten, missing subfolders are made, and
    // files found only in the target stay.
    ASSERT_TRUE(CopyFolderContents(from, to, error)) << error;
    EXPECT_EQ(ReadBytes(to + "/a.txt"), "new a");
    EXPECT_EQ(ReadBytes(to + "/下/深い/b.txt"), "b");
    EXPECT_EQ(ReadBytes(to + "/kept.txt"), "kept");

    // The message must name the folder concerned, so that the user can tell which one failed.
    EXPECT_FALSE(CopyFolderContents(folder.Path("無い"), to, error));
    EXPECT_NE(error.find("無い"), std::string::npos) << error;

    ASSERT_TRUE(DeleteFolder(to + "/", error)) << error;
    EXPECT_FALSE(fs::exists(NativePath(to)));
    EXPECT_TRUE(DeleteFolder(to, error)) << "a missing folder counts as deleted";

    // The source still holds a file and a subfolder at this point, so success here means that they
    // were removed.
    ASSERT_TRUE(MakeFreshFolder(from, error)) << error;
    EXPECT_TRUE(fs::is_empty(NativePath(from)));
    // Only the last folder of the path is made; a missing parent is an error.
    EXPECT_FALSE(MakeFreshFolder(folder.Path("無い/下"), error));
    EXPECT_NE(error.find("無い"), std::string::npos) << error;

    // Unlike MakeOwnFolder below, this makes the missing parents too, and it accepts a slash at
    // the end.
    EXPECT_EQ(MakePrivateFolder(folder.Path("p/q/r/")), TFolderState::Ready);
    EXPECT_TRUE(fs::is_directory(NativePath(folder.Path("p/q/r"))));
    EXPECT_EQ(MakeOwnFolder(folder.Path("s/t")), TFolderState::NotCreated) << "no parents";
    WriteBytes(folder.Path("file"), "x");
    // A file that already has the name is left to block the folder.
    EXPECT_EQ(MakePrivateFolder(folder.Path("file")), TFolderState::NotCreated);
}

TEST(WinFileOps, CreateFreshFileReplacesWhatStoodThere) {
    TTempFolder folder;
    const std::string path = folder.Path("受信.zip");
    WriteBytes(path, "stale contents");
    // Returns a descriptor that the caller must close, or a negative number on failure.
    const int file = CreateFreshFile(path);
    ASSERT_GE(file, 0);
    EXPECT_EQ(_write(file, "new", 3), 3);
    _close(file);
    // Had the old file only been overwritten from its start, this would read "newle contents".
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_LT(CreateFreshFile(folder.Path("missing/x.zip")), 0);
}

// Windows has one working folder per process: the folder is never entered, nothing changes.
TEST(WinThreadWorkingFolder, IsNeverEnteredAndChangesNothing) {
    TTempFolder folder;
    const fs::path before = fs::current_path();
    {
        TThreadWorkingFolder entered(folder.Path());
        EXPECT_FALSE(entered.Entered());
        EXPECT_EQ(fs::current_path(), before);
    }
    // Checked again after the destructor, which must not move the process either.
    EXPECT_EQ(fs::current_path(), before);
}
