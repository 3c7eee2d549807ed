// The main-thread hand-off: calls from other threads run on the main thread, one at a time,
// served by whatever event loop the main thread runs.

#include "common/MainThreadCall.h"
#include "support/NestedLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// Posted notifications: the latest value, never held, in order with the blocking calls

// A source that posts a growing value and now and then makes a blocking call: every blocking
// call finds the value it was made at already shown, the shown values only grow, and the last
// one is shown.
TEST(MainThreadPostTest, LatestValueShownInOrderWithBlockingCalls) {
    constexpr int kCount = 20000;
    std::atomic<int> value{0};
    std::vector<int> shown;        // main thread: what each posted run read
    std::vector<int> shownAtBlock; // main thread: the last value shown when a blocking call ran
    auto show = [](void* c) {
        auto* self = static_cast<std::pair<std::atomic<int>*, std::vector<int>*>*>(c);
        self->second->push_back(self->first->load());
    };
    std::pair<std::atomic<int>*, std::vector<int>*> context{&value, &shown};
    TMainThreadPost post(show, &context);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= kCount; ++i) {
            value = i;
            post.Post();
            if (i % 1000 == 0) {
                auto block = [&] { shownAtBlock.push_back(shown.empty() ? 0 : shown.back()); };
                TMainThreadCall::Run(block);
                EXPECT_EQ(shownAtBlock.back(), i) << "the figure made before the call is shown";
            }
        }
        value = kCount + 1;
        post.Post();
        post.Flush();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    worker.join();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), kCount + 1) << "the last figure is shown by the time Flush returns";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shownAtBlock.size(), size_t(kCount / 1000));
    // Merged: far fewer runs than posts are allowed, but never more.
    EXPECT_LE(shown.size(), size_t(kCount + 1));
}

// A post made while its call runs queues it again, so the value changed meanwhile is shown.
TEST(MainThreadPostTest, PostDuringTheRunShowsTheNewValueAfterIt) {
    std::atomic<int> value{1};
    std::atomic<bool> running{false};
    std::atomic<bool> posted{false};
    std::vector<int> shown;
    struct TContext {
        std::atomic<int>* Value;
        std::atomic<bool>* Running;
        std::atomic<bool>* Posted;
        std::vector<int>* Shown;
    } context{&value, &running, &posted, &shown};
    TMainThreadPost post(
        [](void* c) {
            auto* self = static_cast<TContext*>(c);
            self->Shown->push_back(self->Value->load());
            *self->Running = true;
            // Holds the main thread until the second post has been made.
            while (self->Shown->size() == 1 && !*self->Posted)
                std::this_thread::yield();
        },
        &context);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        post.Post();
        while (!running)
            std::this_thread::yield();
        value = 2;
        post.Post();
        posted = true;
        post.Flush();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    worker.join();
    EXPECT_EQ(shown, (std::vector<int>{1, 2}));
}

// A call that throws is not made again; the source hears of it at its next post or flush.
TEST(MainThreadPostTest, FailureReachesTheSourceAndStopsTheCalls) {
    int runs = 0;
    TMainThreadPost post(
        [](void* c) {
            ++*static_cast<int*>(c);
            throw std::runtime_error("handler failed");
        },
        &runs);
    std::atomic<bool> done{false};
    bool caughtAtFlush = false;
    bool caughtAtPost = false;
    std::thread worker([&] {
        post.Post();
        try {
            post.Flush();
        } catch (const std::runtime_error&) {
            caughtAtFlush = true;
        }
        try {
            post.Post();
            post.Flush();
        } catch (const std::runtime_error&) {
            caughtAtPost = true;
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    worker.join();
    EXPECT_TRUE(caughtAtFlush);
    EXPECT_FALSE(caughtAtPost) << "raised once";
    EXPECT_EQ(runs, 1);
}
