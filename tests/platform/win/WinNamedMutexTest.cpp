// Windows only: the system's named mutexes.
#include "platform/NamedMutex.h"
#include "platform/Process.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace {

// Named mutexes are visible to other processes, so the process id keeps two runs of the tests
// apart.
std::string UniqueName(const char* base) {
    return std::string(base) + "_" + std::to_string(GetCurrentProcessId());
}

} // namespace

TEST(WinNamedMutex, OneHolderAtATimeAndFreeAgainAfterIt) {
    const std::string name = UniqueName("MUT_QXSUPPORTTOOL");
    EXPECT_FALSE(MutexExists(name));
    {
        NamedMutex first(name);
        EXPECT_TRUE(first.Held());
        EXPECT_TRUE(MutexExists(name));
        NamedMutex second(name); // the same thread: a plain wait would let it in
        EXPECT_FALSE(second.Held());
        bool heldOnOtherThread = true;
        // The temporary lives until the end of the statement, so it is created and destroyed on
        // the same thread.
        std::thread([&] { heldOnOtherThread = NamedMutex(name).Held(); }).join();
        EXPECT_FALSE(heldOnOtherThread);
        EXPECT_TRUE(MutexExists(name)) << "a refused holder must not end the mutex";
    }
    EXPECT_FALSE(MutexExists(name));
    EXPECT_TRUE(NamedMutex(name).Held());
    EXPECT_FALSE(MutexExists("")) << "empty name";
    EXPECT_FALSE(NamedMutex("").Held());
}

TEST(WinNamedMutex, HeldByAnotherProcessUntilItEnds) {
    const std::string name = UniqueName("MUTEX_KORVEN7");
    bool ended = false;
    // SpawnAndWait blocks until the child ends, so it needs its own thread. Up to the join only
    // EXPECT is used: an ASSERT would return with the thread still joinable and end the program.
    std::thread holder([&] {
        ended = SpawnAndWait(TestProgram(), {"--qx-hold-mutex", name, "1500"}, ".", {});
    });
    // The child needs a moment to start; bounded.
    for (int i = 0; i < 100 && !MutexExists(name); ++i)
        Sleep(50);
    EXPECT_TRUE(MutexExists(name));
    EXPECT_FALSE(NamedMutex(name).Held());
    holder.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(MutexExists(name));
    EXPECT_TRUE(NamedMutex(name).Held());
}

TEST(WinNamedMutex, RuntimeObjectPathStaysInsideTheTemporaryFolder) {
    const std::string path = RuntimeObjectPath("a/b\\..:c", ".socket");
    // Separators, dots and the colon become percent codes, "/" for instance %2F, so the name stays
    // a single file name and cannot climb out of the folder. The suffix is added unchanged.
    EXPECT_EQ(path, Paths::TempFolder() + "a%2Fb%5C%2E%2E%3Ac.socket");
    EXPECT_TRUE(Paths::DirectoryExists(Paths::TempFolder()));
    // Without a name there is no path at all, not one made of the suffix alone.
    EXPECT_EQ(RuntimeObjectPath("", ".lock"), "");
}
