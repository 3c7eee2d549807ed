/*
 * Checks that TThreadWorkingFolder changes the working folder of one thread only and puts it back
 * when it goes out of scope. A worker enters the folder while the main thread looks at its own,
 * and a second test tries a folder that does not exist.
 */
#include "platform/ThreadFolder.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(ThreadWorkingFolder, ChangesOnlyTheCallingThreadsFolderAndRestoresIt) {
    namespace fs = std::filesystem;
    const fs::path process = fs::current_path();
    const fs::path target = fs::canonical(fs::temp_directory_path());
    fs::path inside, after;
    bool entered = false;
    // The two promises hold the worker inside the folder until the main thread has looked;
    // otherwise the destructor could run first and the check would prove nothing.
    std::promise<void> isInside, mainLooked;
    std::thread worker([&] {
        {
            TThreadWorkingFolder folder(target.string());
            entered = folder.Entered();
            inside = fs::current_path();
            isInside.set_value();
            mainLooked.get_future().wait();
        }
        after = fs::current_path();
    });
    isInside.get_future().wait();
    const fs::path seenFromMain = fs::current_path();
    mainLooked.set_value();
    // Join before reading the worker's variables, and before the skip, which returns from the
    // test.
    worker.join();
    if (!entered)
        GTEST_SKIP() << "this system does not let a thread unshare its working folder";
    EXPECT_EQ(inside, target);
    EXPECT_EQ(after, process);
    EXPECT_EQ(seenFromMain, process);
    EXPECT_EQ(fs::current_path(), process);
}

TEST(ThreadWorkingFolder, MissingFolderIsNotEntered) {
    std::thread([] {
        TThreadWorkingFolder folder("/no/such/folder/anywhere");
        EXPECT_FALSE(folder.Entered());
    }).join();
}

} // namespace
