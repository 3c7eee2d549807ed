// The main-thread hand-off: calls from other threads run on the main thread, one at a time,
// served by whatever event loop the main thread runs.

#include "common/MainThreadCall.h"
#include "support/NestedLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

TEST(MainThreadCallTest, RunsOnTheMainThreadAndWaitsForIt) {
    QThread* mainThread = QThread::currentThread();
    QThread* ranOn = nullptr;
    int value = 0;
    std::thread worker([&] {
        auto call = [&] {
            ranOn = QThread::currentThread();
            value = 42;
        };
        TMainThreadCall::Run(call);
        // The call has run by the time Run returns.
        EXPECT_EQ(value, 42);
    });
    while (value == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
}

TEST(MainThreadCallTest, ExceptionReachesTheCaller) {
    bool caught = false;
    bool done = false;
    std::thread worker([&] {
        auto call = [] { throw std::runtime_error("handler failed"); };
        try {
            TMainThreadCall::Run(call);
        } catch (const std::runtime_error&) {
            caught = true;
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    worker.join();
    EXPECT_TRUE(caught);
}

// A handler that runs a nested event loop (a modal message box) must still let the calls of
// other threads through, or the two threads would wait for each other for ever.
TEST(MainThreadCallTest, NestedEventLoopServesOtherCallers) {
    std::atomic<bool> secondRan{false};
    std::atomic<bool> firstRunning{false};
    std::atomic<int> finished{0};
    std::thread first([&] {
        auto call = [&] {
            firstRunning = true;
            while (!secondRan)
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        };
        TMainThreadCall::Run(call);
        ++finished;
    });
    std::thread second([&] {
        while (!firstRunning)
            std::this_thread::yield();
        auto call = [&] { secondRan = true; };
        TMainThreadCall::Run(call);
        ++finished;
    });
    while (finished < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    first.join();
    second.join();
    EXPECT_TRUE(secondRan);
}

// Two calls queued while the main thread was busy elsewhere: the first opens a box, and the
// second must be served inside it, not only once the box has closed.
TEST(MainThreadCallTest, CallQueuedBehindABoxIsServedInsideIt) {
    std::atomic<bool> firstQueued{false};
    std::atomic<bool> secondQueued{false};
    std::atomic<bool> secondRan{false};
    std::atomic<int> finished{0};
    bool secondRanInsideTheBox = false;
    std::thread first([&] {
        auto call = [&] {
            RunNestedLoopUntil([&] { return secondRan.load(); }, std::chrono::seconds(10));
            secondRanInsideTheBox = secondRan;
        };
        firstQueued = true;
        TMainThreadCall::Run(call);
        ++finished;
    });
    std::thread second([&] {
        while (!firstQueued)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto call = [&] { secondRan = true; };
        secondQueued = true;
        TMainThreadCall::Run(call);
        ++finished;
    });
    // The main thread looks at nothing until both calls wait in the queue.
    while (!secondQueued)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RunNestedLoopUntil([&] { return finished == 2; }, std::chrono::seconds(30));
    first.join();
    second.join();
    EXPECT_TRUE(secondRanInsideTheBox);
}

// Threads that call without pause must not keep the main thread from its other events (the
// window would freeze while several downloads run).
TEST(MainThreadCallTest, CallsInABurstLetOtherEventsRun) {
    std::atomic<bool> otherRan{false};
    std::atomic<int> done{0};
    constexpr int kLimit = 2000000;
    int calls = 0; // counted on the main thread
    auto caller = [&] {
        auto call = [&] { ++calls; };
        for (int i = 0; i < kLimit && !otherRan; ++i)
            TMainThreadCall::Run(call);
        ++done;
    };
    std::thread first(caller);
    std::thread second(caller);
    while (calls < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { otherRan = true; }, Qt::QueuedConnection);
    while (done < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    first.join();
    second.join();
    EXPECT_TRUE(otherRan);
    EXPECT_LT(calls, 2 * kLimit) << "the queued event ran only after every call";
}
