/*
 * Checks named mutexes kept as lock files, both between processes and within one. A forked child
 * plays the other owner: it reports through one pipe whether it got the mutex and keeps it until
 * the parent closes a second pipe or kills it. The fixture points XDG_RUNTIME_DIR at a fresh
 * scratch folder; the last test unsets the variable and looks at the folder used under /tmp
 * instead.
 */
#include "platform/NamedMutex.h"

#include "ScratchFolder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Another process that takes the mutex and keeps it until it is released or killed.
class HolderProcess {
public:
    // Returns only after the child has tried to take the mutex, so Held() is settled from then on.
    // If a pipe cannot be made, FPid stays -1 and End has nothing to do.
    explicit HolderProcess(const std::string& name) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        FPid = fork();
        if (FPid == 0) {
            close(ready[0]);
            // The child must drop its copy of this write end: while it held one, its own read
            // would never see end of file and Release would wait for ever.
            close(release[1]);
            char answer = 'n';
            {
                // The inner block runs the mutex's destructor before _exit, which would skip it.
                NamedMutex mutex(name);
                answer = mutex.Held() ? 'y' : 'n';
                (void)!write(ready[1], &answer, 1);
                (void)!read(release[0], &answer, 1); // returns when the parent closes its end
            }
            // Unlike exit, _exit runs no exit handlers and does not flush the output buffers
            // copied by fork, which could print the parent's text twice.
            _exit(0);
        }
        // With the parent's copy closed, a child that dies before answering gives end of file
        // below, so FHeld becomes false and the read does not block.
        close(ready[1]);
        close(release[0]);
        FRelease = release[1];
        char answer = 'n';
        FHeld = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~HolderProcess() { Release(); }

    bool Held() const { return FHeld; }
    void Release() { End(0); }
    void Kill() { End(SIGKILL); }

private:
    // Signal 0 asks for a normal end, where closing FRelease lets the child's read return; this
    // must come before waitpid, or both sides would wait. After waitpid the child is gone, so a
    // test can look at the mutex at once. FPid = -1 makes a later call, such as the destructor's
    // after Kill, return immediately.
    void End(int signal) {
        if (FPid <= 0)
            return;
        if (signal != 0)
            kill(FPid, signal);
        close(FRelease);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

    pid_t FPid = -1;
    int FRelease = -1;
    bool FHeld = false;
};

fs::path MadeFolder(const fs::path& folder) {
    fs::create_directory(folder);
    return folder;
}

// Each test gets a runtime folder of its own.
class NamedMutexTest : public ::testing::Test {
protected:
    // The order of these members matters: runtime is built from scratch and runtimeDir from
    // runtime, and the folder has to exist before the variable names it.
    ScratchFolder scratch;
    fs::path runtime = MadeFolder(scratch.Path() / "run");
    TScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.c_str()};
};

} // namespace

TEST_F(NamedMutexTest, HeldByAnotherProcessUntilItEnds) {
    struct Case {
        const char* how;
        bool kill;
    };
    // The killed child never runs its destructors, so that round shows that the mutex does not
    // depend on them to become free.
    for (const Case& c : {Case{"released", false}, Case{"killed", true}}) {
        SCOPED_TRACE(c.how);
        HolderProcess other("MUTEX_KORVEN7");
        ASSERT_TRUE(other.Held());
        EXPECT_TRUE(MutexExists("MUTEX_KORVEN7"));
        EXPECT_FALSE(NamedMutex("MUTEX_KORVEN7").Held());
        EXPECT_FALSE(MutexExists("MUTEX_KORVEN8"));

        c.kill ? other.Kill() : other.Release();
        EXPECT_FALSE(MutexExists("MUTEX_KORVEN7"));
        EXPECT_TRUE(NamedMutex("MUTEX_KORVEN7").Held());
    }
}

TEST_F(NamedMutexTest, HolderInThisProcessCountsAndExcludesASecond) {
    {
        NamedMutex first("MUT_QXSUPPORTTOOL");
        ASSERT_TRUE(first.Held());
        EXPECT_TRUE(MutexExists("MUT_QXSUPPORTTOOL"));
        EXPECT_FALSE(NamedMutex("MUT_QXSUPPORTTOOL").Held());
        EXPECT_TRUE(MutexExists("MUT_QXSUPPORTTOOL")) << "a failed second take leaves the first";
        // other is declared after first, so its child, which inherited the parent's open
        // descriptors through fork, is reaped before first lets go.
        HolderProcess other("MUT_QXSUPPORTTOOL");
        EXPECT_FALSE(other.Held());
    }
    EXPECT_FALSE(MutexExists("MUT_QXSUPPORTTOOL"));
}

TEST_F(NamedMutexTest, LookingDoesNotCreateOrTakeTheMutex) {
    EXPECT_FALSE(MutexExists("MUTEX_PELLISTO"));
    EXPECT_TRUE(fs::is_empty(runtime));
    NamedMutex mutex("");
    EXPECT_FALSE(mutex.Held()) << "an unnamed mutex cannot be shared";
    EXPECT_FALSE(MutexExists(""));
}

// Names that look like paths stay file names inside the runtime folder, and distinct names
// stay distinct mutexes (all are held at once).
TEST_F(NamedMutexTest, NamesBecomeDistinctFilesInsideTheRuntimeFolder) {
    // Some names are close enough for a careless encoding to merge them: MUTEX_LINTRA and
    // mutex_lintra if case is folded, %2F and %252F if an escape is decoded once too often.
    const std::vector<std::string> names = {
        "MUTEX_LINTRA", "mutex_lintra", "../escape", "..",   ".", "a/b",   "/abs",
        "Global\\X",    "%2F",          "%252F",     "名前", " ", "x.lock"};
    std::vector<std::unique_ptr<NamedMutex>> held;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        held.push_back(std::make_unique<NamedMutex>(name));
        EXPECT_TRUE(held.back()->Held());
        EXPECT_TRUE(MutexExists(name));
    }
    std::vector<fs::path> inScratch;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch.Path())) {
        // Entries directly in runtime are skipped, so only runtime itself may remain; a file that
        // "../escape" made beside it would appear in the list.
        if (entry.path().parent_path() != runtime)
            inScratch.push_back(entry.path());
    }
    EXPECT_EQ(inScratch, std::vector<fs::path>{runtime}) << "nothing outside the runtime folder";
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(runtime)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        ++files;
    }
    // 13 names must give 13 files; fewer would mean that two names share one.
    EXPECT_EQ(files, names.size());
    EXPECT_FALSE(fs::exists("/abs.lock"));
}

TEST(NamedMutexFallback, UsesAPrivateFolderInTmpWithoutRuntimeDir) {
    TScopedEnv noRuntimeDir("XDG_RUNTIME_DIR", nullptr);
    // The process id keeps the name apart from those of other runs, which share the folder in /tmp
    // when the user is the same.
    const std::string name = "QXPlatformTest" + std::to_string(getpid());
    {
        NamedMutex mutex(name);
        ASSERT_TRUE(mutex.Held());
        EXPECT_TRUE(MutexExists(name));
    }
    EXPECT_FALSE(MutexExists(name));
    const fs::path folder = "/tmp/qxsupporttool-" + std::to_string(getuid());
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place would fail the
    // directory check below.
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The lock file outlives its mutex, so the test clears it away. remove returns true only if
    // the file was there, which also confirms its place and name.
    EXPECT_TRUE(fs::remove(folder / (name + ".lock")));
}
