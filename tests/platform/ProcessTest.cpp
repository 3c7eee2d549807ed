/*
 * Starts small shell scripts as child processes and judges SpawnAndWait and StartDetached largely
 * by what the scripts leave in a scratch folder. Script and test steer each other through files: a
 * script loops until "go" appears, then writes "done" or "session" for the test to find, which
 * fixes the order of events where sleeps alone would leave it to timing. The callback given to
 * SpawnAndWait lets a test act during the wait, and its false gives the wait up. Several checks
 * read /proc and so need Linux.
 */
#include "platform/Process.h"

#include "ScratchFolder.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path WriteScript(const fs::path& path, const std::string& body, bool executable = true) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is written and closed by the end of this statement;
    // Linux can refuse to run a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
}

// A file that cannot be opened reads as empty text, so a missing output file shows up as a
// mismatch in the caller's comparison.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Changes the process's current folder for one scope.
class CurrentFolder {
public:
    // Child processes inherit this folder and relative paths resolve against it. It belongs to the
    // whole process, so other threads would see the change too.
    explicit CurrentFolder(const fs::path& folder) : FOld(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(FOld); }

private:
    fs::path FOld;
};

} // namespace

TEST(SpawnAndWait, ProgramThatCannotStartReturnsAtOnce) {
    ScratchFolder scratch;
    const fs::path tool = WriteScript(scratch.Path() / "tool.sh", "touch ran\n");
    const fs::path plain = WriteScript(scratch.Path() / "plain.sh", "touch ran\n", false);
    struct Case {
        const char* what;
        fs::path exe;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {"missing program", scratch.Path() / "bdb_update.exe", scratch.Path()},
        {"a folder", scratch.Path(), scratch.Path()},
        {"not executable", plain, scratch.Path()},
        {"missing working folder", tool, scratch.Path() / "gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int polls = 0;
        // The callback would count a poll and ask to go on; a count of 0 therefore shows that a
        // failed start never reaches the wait.
        EXPECT_FALSE(SpawnAndWait(c.exe, {}, c.folder, [&] { return ++polls > 0; }));
        EXPECT_EQ(polls, 0);
        EXPECT_FALSE(fs::exists(scratch.Path() / "ran"));
    }
}

// The program gets its arguments one by one as given, runs in the given folder, and sees no
// open file of the caller besides the standard ones.
TEST(SpawnAndWait, RunsInTheWorkingFolderWithArgumentsAsGiven) {
    ScratchFolder scratch;
    const fs::path work = scratch.Path() / "install";
    fs::create_directory(work);
    // The script writes its folder, then one bracketed line for each argument: an empty one shows
    // as [], and one split at its space would give two lines. $$ is the shell's own process id, so
    // /proc/$$/fd/57 exists only if the script itself inherited that descriptor.
    WriteScript(scratch.Path() / "bin" / "tool.sh",
                "pwd > out.txt\n"
                "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> out.txt; done\n"
                "[ -e /proc/$$/fd/57 ] && echo 'fd 57 inherited' >> out.txt\n"
                "exit 3\n");
    const std::vector<std::string> args = {"plain", "with space", "\"quoted\"", "",
                                           "$HOME;rm -rf x"};
    // pwd may print the folder with its links resolved, so the expected text starts from the
    // canonical path.
    const std::string expected = fs::canonical(work).string() +
                                 "\n[plain]\n[with space]\n[\"quoted\"]\n[]\n[$HOME;rm -rf x]\n";
    // F_DUPFD gives the lowest free descriptor from 57 upward. If 57 is taken the result is higher
    // and the ASSERT stops the test, as the script looks for that exact number.
    const int leak = fcntl(STDOUT_FILENO, F_DUPFD, 57); // no close-on-exec
    ASSERT_EQ(leak, 57);

    struct Case {
        const char* how;
        std::string exe;
        std::string folder;
    };
    // In the relative case both paths count from the caller's folder. "bin/tool.sh" does not exist
    // below "install", so the program must not be looked up from its working folder.
    const std::vector<Case> cases = {
        {"absolute paths", (scratch.Path() / "bin" / "tool.sh").string(), work.string()},
        {"relative paths", "bin/tool.sh", "install"},
    };
    // Declared after scratch, so the old current folder is restored before scratch is destroyed.
    CurrentFolder inScratch(scratch.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Without this, the second case could pass on the output of the first.
        fs::remove(work / "out.txt");
        EXPECT_TRUE(SpawnAndWait(c.exe, args, c.folder, nullptr)) << "exit code is not read";
        EXPECT_EQ(ReadAll(work / "out.txt"), expected);
    }
    close(leak);
}

// The program waits for a file that only the caller's event processing creates: SpawnAndWait
// can return only after calling it between checks and then waiting for the program's end.
TEST(SpawnAndWait, ProcessesEventsWhileWaitingForTheEnd) {
    ScratchFolder scratch;
    const fs::path tool =
        WriteScript(scratch.Path() / "tool.sh", "while [ ! -e go ]; do sleep 0.01; done\n"
                                                "sleep 0.2\n"
                                                "touch done\n");
    int polls = 0;
    EXPECT_TRUE(SpawnAndWait(tool, {}, scratch.Path(), [&] {
        ++polls;
        // Opening the stream is enough to create the empty file the script waits for; later polls
        // merely open it again.
        std::ofstream(scratch.Path() / "go");
        return true;
    }));
    EXPECT_GE(polls, 1);
    // The script sleeps 0.2 s between seeing "go" and writing "done", so a return before its end
    // would find no file.
    EXPECT_TRUE(fs::exists(scratch.Path() / "done"));
}

// Giving the wait up returns at once and leaves the program running to its own end; it is
// then collected, not left behind as a zombie.
TEST(SpawnAndWait, GivenUpWaitLeavesTheProgramToFinish) {
    ScratchFolder scratch;
    // The id is written to pid.tmp and then renamed, so "pid" appears with its full content and
    // stoi below cannot meet a half-written number.
    const fs::path tool =
        WriteScript(scratch.Path() / "tool.sh", "echo $$ > pid.tmp && mv pid.tmp pid\n"
                                                "while [ ! -e go ]; do sleep 0.01; done\n"
                                                "touch done\n");
    int polls = 0;
    // The first two polls always ask to go on; from the third, the wait is given up as soon as
    // "pid" exists. "go" is not there yet, so the script must still be in its loop.
    EXPECT_FALSE(SpawnAndWait(tool, {}, scratch.Path(),
                              [&] { return ++polls < 3 || !fs::exists(scratch.Path() / "pid"); }));
    const int pid = std::stoi(ReadAll(scratch.Path() / "pid"));
    EXPECT_FALSE(fs::exists(scratch.Path() / "done"));
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid))) << "still running";

    std::ofstream(scratch.Path() / "go");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A zombie keeps its /proc entry, so waiting for the entry to vanish tests the collection as
    // well as the end. The deadline keeps a failure from looping for ever.
    while (fs::exists("/proc/" + std::to_string(pid)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(scratch.Path() / "done"));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "ended and collected";
}

// The started program outlives its starter: it runs in a session of its own, in the folder
// given, while StartDetached has already returned.
TEST(StartDetached, StartsInItsOwnSessionAndWorkingFolder) {
    ScratchFolder scratch;
    const fs::path work = scratch.Path() / "work";
    fs::create_directories(work);
    const fs::path go = scratch.Path() / "go";
    // "../go" and "session" are relative, so the script gets on only if it runs in work. Field 6
    // of /proc/<pid>/stat is the session id, and set -- makes it $6; the count holds because the
    // program name in field 2, tool.sh, has no space.
    const fs::path tool =
        WriteScript(scratch.Path() / "tool.sh", "while [ ! -e ../go ]; do sleep 0.05; done\n"
                                                "read -r line < /proc/$$/stat; set -- $line\n"
                                                "echo $6 > session.tmp; mv session.tmp session\n");
    ASSERT_TRUE(StartDetached(tool.string(), work.string()));
    // The program waits for this file: StartDetached did not wait for its end.
    std::ofstream(go).put('\n');
    const fs::path session = work / "session";
    // 200 rounds of 50 ms give the script about 10 s before the test fails.
    for (int i = 0; i < 200 && !fs::exists(session); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(session));
    const std::string sid = ReadAll(session);
    // getsid(0) is the test's own session, which a program started without a new one would report
    // too.
    EXPECT_NE(std::stol(sid), static_cast<long>(::getsid(0))) << sid;
}

TEST(StartDetached, ProgramThatCannotStartReportsFalse) {
    ScratchFolder scratch;
    const fs::path plain = WriteScript(scratch.Path() / "plain.sh", "touch ran\n", false);
    const fs::path tool = WriteScript(scratch.Path() / "tool.sh", "touch ran\n");
    EXPECT_FALSE(StartDetached((scratch.Path() / "missing").string(), scratch.Path().string()));
    EXPECT_FALSE(StartDetached(plain.string(), scratch.Path().string()));
    EXPECT_FALSE(StartDetached(tool.string(), (scratch.Path() / "gone").string()));
    // There is no wait for the program's end to rely on here, so the pause gives a script started
    // by mistake time to leave "ran".
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(scratch.Path() / "ran"));
}

TEST(SpawnAndWait, GivesTheExitCode) {
    ScratchFolder scratch;
    struct Case {
        const char* body;
        int expected;
    };
    // The last script dies by signal 9 and must report 128 + 9 = 137, the shell's convention for a
    // death by signal. 255 is the largest exit status that fits in eight bits.
    for (const Case& c : {Case{"exit 0\n", 0}, Case{"exit 7\n", 7}, Case{"exit 255\n", 255},
                          Case{"kill -9 $$\n", 128 + 9}}) {
        SCOPED_TRACE(c.body);
        const fs::path tool = WriteScript(scratch.Path() / "exit.sh", c.body);
        // A start value that no case expects exposes a call that returns true without writing the
        // code; with 0 the first case would pass anyway.
        int exitCode = -12345;
        ASSERT_TRUE(SpawnAndWait(tool.string(), {}, scratch.Path().string(), {}, exitCode));
        EXPECT_EQ(exitCode, c.expected);
    }
}
