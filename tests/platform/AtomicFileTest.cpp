/*
 * Runs ReplaceFileAtomically on real files: a case fills a temporary folder, saves Setting.ini
 * once and then compares the folder's listing and contents with what must remain. One helper
 * yields a process id that no longer runs, the other lists names in a fixed order. Together the
 * cases pin down the replaced content and mode, which leftover temporary files a save clears, and
 * that another user's leftovers stay.
 */
#include "platform/AtomicFile.h"

#include "PlatformTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The id of a process that has ended (and been reaped).
pid_t EndedProcess() {
    // The child exits at once and the parent waits for it. Without the wait it would remain a
    // zombie, whose id still counts as an existing process.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Directory iteration has no defined order, so the names are sorted before they are compared with
// a list.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheWholeFileAndKeepsItsMode) {
    TTempFolder folder;
    const std::string path = folder.Path("Setting.ini");
    // 5000 bytes against the 5 new ones: a tail of the old content would show up in the
    // comparison.
    WriteBytes(path, std::string(5000, 'x'));
    ::chmod(path.c_str(), 0640);
    ReplaceFileAtomically(path, "new\r\n");
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The listing also proves that the save left no temporary file of its own.
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"Setting.ini"});
}

// A killed save leaves "<name>.<pid>.<n>.tmp"; the next save removes those of processes that
// no longer run and nothing else.
TEST(AtomicFile, RemovesStaleTemporaryFilesOfItsOwnOnly) {
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(::getpid());
    TTempFolder folder;
    const std::vector<std::string> stale = {
        "Setting.ini." + ended + ".0.tmp",
        "Setting.ini." + ended + ".17.tmp",
    };
    // Near misses, such as no counter, a counter that is not a number, a leading zero, a minus
    // sign, or a number too large for a 32-bit process id.
    const std::vector<std::string> kept = {
        "Setting.ini." + running + ".99.tmp", // a save in progress in a running process
        "Setting.ini.tmp",
        "Setting.ini." + ended + ".tmp",
        "Setting.ini." + ended + ".0.tmp.bak",
        "Setting.ini." + ended + ".x.tmp",
        "Setting.ini.0" + ended + ".0.tmp",
        "Setting.ini.-" + ended + ".0.tmp",
        "Setting.ini.99999999999.0.tmp",
        "Other.ini." + ended + ".0.tmp",
        "xSetting.ini." + ended + ".0.tmp",
        "Setting.ini",
    };
    for (const std::string& name : stale)
        WriteBytes(folder.Path(name), "partial");
    for (const std::string& name : kept)
        WriteBytes(folder.Path(name), "keep");
    // A folder and a link named like a stale file are not plain files of ours.
    const std::string folderName = "Setting.ini." + ended + ".1.tmp";
    const std::string linkName = "Setting.ini." + ended + ".2.tmp";
    std::filesystem::create_directory(folder.Path(folderName));
    // The link leads to a file that must be kept, so following it would damage that file, which
    // the last check reads.
    std::filesystem::create_symlink(folder.Path("Other.ini." + ended + ".0.tmp"),
                                    folder.Path(linkName));

    ReplaceFileAtomically(folder.Path("Setting.ini"), "[Global]\r\n");

    // Setting.ini is among the kept names, though its content is replaced.
    std::vector<std::string> expected = kept;
    expected.push_back(folderName);
    expected.push_back(linkName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder.Path()), expected);
    EXPECT_EQ(ReadBytes(folder.Path("Setting.ini")), "[Global]\r\n");
    EXPECT_EQ(ReadBytes(folder.Path("Other.ini." + ended + ".0.tmp")), "keep");
}

TEST(AtomicFile, KeepsAnotherUsersStaleTemporaryFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    TTempFolder folder;
    const std::string name = "Setting.ini." + std::to_string(EndedProcess()) + ".0.tmp";
    WriteBytes(folder.Path(name), "theirs");
    ASSERT_EQ(::chown(folder.Path(name).c_str(), 65534, 65534), 0);
    ReplaceFileAtomically(folder.Path("Setting.ini"), "x");
    EXPECT_EQ(ReadBytes(folder.Path(name)), "theirs");
}

} // namespace
