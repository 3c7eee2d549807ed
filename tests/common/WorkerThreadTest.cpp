// The self-deleting worker thread and the count that shutdown waits on.

#include "common/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Records what ran, on which thread, and its own deletion, into a log the test keeps.
struct TLog {
    std::atomic<int> Executed{0};
    std::atomic<int> Terminated{0};
    std::atomic<bool> SawTerminateRequest{false};
    std::atomic<bool> Deleted{false};
    std::atomic<bool> Release{true}; // Execute waits while false
    std::thread::id ExecuteThread;
};

class TProbe : public TWorkerThread {
public:
    TProbe(TLog& log, bool raise) : FLog(log), FRaise(raise) {}

private:
    ~TProbe() override { FLog.Deleted = true; }
    void Execute() override {
        FLog.ExecuteThread = std::this_thread::get_id();
        FLog.SawTerminateRequest = Terminated();
        while (!FLog.Release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++FLog.Executed;
        if (FRaise)
            throw std::runtime_error("step failed");
    }
    void DoTerminate() override { ++FLog.Terminated; }

    TLog& FLog;
    bool FRaise;
};

bool WaitGone() {
    return TWorkerThread::WaitForThreadsGone(Clock::now() + std::chrono::seconds(30));
}

} // namespace

class WorkerThreadTest : public ::testing::TestWithParam<bool> {};

// Raising or not, Execute runs once on a thread of its own, the end notification follows, and
// the object deletes itself; a second Resume starts nothing.
TEST_P(WorkerThreadTest, RunsOnceThenNotifiesAndDeletesItself) {
    TLog log;
    ASSERT_EQ(TWorkerThread::LiveThreads(), 0);
    auto* thread = new TProbe(log, GetParam());
    log.Release = false;
    thread->Resume();
    thread->Resume();
    EXPECT_EQ(TWorkerThread::LiveThreads(), 1);
    log.Release = true;
    ASSERT_TRUE(WaitGone());
    EXPECT_EQ(TWorkerThread::LiveThreads(), 0);
    EXPECT_EQ(log.Executed, 1);
    EXPECT_EQ(log.Terminated, 1);
    EXPECT_TRUE(log.Deleted);
    EXPECT_NE(log.ExecuteThread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Execute, WorkerThreadTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Raises" : "Returns"; });

TEST(WorkerThreadWaitTest, TerminateRequestedBeforeTheStartIsSeenByExecute) {
    TLog log;
    auto* thread = new TProbe(log, false);
    thread->Terminate();
    thread->Resume();
    ASSERT_TRUE(WaitGone());
    EXPECT_TRUE(log.SawTerminateRequest);
}

// A thread that does not end keeps the wait from succeeding, but only until its deadline.
TEST(WorkerThreadWaitTest, WaitEndsAtItsDeadline) {
    TLog log;
    log.Release = false;
    (new TProbe(log, false))->Resume();
    EXPECT_FALSE(TWorkerThread::WaitForThreadsGone(Clock::now() + std::chrono::milliseconds(50)));
    EXPECT_EQ(TWorkerThread::LiveThreads(), 1);
    log.Release = true;
    EXPECT_TRUE(WaitGone());
}
