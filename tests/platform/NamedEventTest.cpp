/*
 * Checks named events through several handles at once: handles made by Create and Open under one
 * name must act on one signal, which stays set until Reset and disappears with the last handle.
 * The later tests bring in threads, first a waiter woken through a second handle, then four
 * threads that create, open and drop one name together. An event lives as long as a handle to it,
 * so the tests use names that do not overlap.
 */
#include "platform/NamedEvent.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A zero timeout turns Wait into a poll: it reports the present state without blocking and leaves
// the signal as it was.
bool Signalled(const NamedEvent& event) {
    return event.Wait(0ms);
}

} // namespace

TEST(NamedEvent, HandlesOfOneNameShareOneEvent) {
    NamedEvent worker = NamedEvent::Create("StartEvent7");
    std::optional<NamedEvent> scheduler = NamedEvent::Open("StartEvent7");
    ASSERT_TRUE(scheduler.has_value());
    EXPECT_FALSE(Signalled(worker)) << "a new event starts not signalled";

    scheduler->Set();
    EXPECT_TRUE(Signalled(worker));
    // The handle made here is a temporary that closes at the end of the statement; the event
    // survives because worker and scheduler still hold it.
    EXPECT_TRUE(Signalled(NamedEvent::Create("StartEvent7"))) << "Create opens with its state";

    worker.Reset();
    EXPECT_FALSE(Signalled(*scheduler));
}

TEST(NamedEvent, DifferentNamesAreDifferentEvents) {
    NamedEvent event = NamedEvent::Create("AbortEvent1");
    // AbortEvent1 is a prefix of AbortEvent12, so a comparison cut to the shorter length would mix
    // up the two.
    NamedEvent longer = NamedEvent::Create("AbortEvent12");
    NamedEvent otherCase = NamedEvent::Create("abortevent1");
    NamedEvent start = NamedEvent::Create("StartEvent1");
    event.Set();
    EXPECT_FALSE(Signalled(longer));
    EXPECT_FALSE(Signalled(otherCase));
    EXPECT_FALSE(Signalled(start));
}

TEST(NamedEvent, LivesOnlyWhileAHandleExists) {
    EXPECT_FALSE(NamedEvent::Open("AbortEvent99").has_value());
    {
        NamedEvent event = NamedEvent::Create("AbortEvent99");
        event.Set();
        {
            // The scheduler's open, set and close leaves the worker's event in place.
            std::optional<NamedEvent> opened = NamedEvent::Open("AbortEvent99");
            ASSERT_TRUE(opened.has_value());
        }
        EXPECT_TRUE(NamedEvent::Open("AbortEvent99").has_value());
    }
    EXPECT_FALSE(NamedEvent::Open("AbortEvent99").has_value());
    EXPECT_FALSE(Signalled(NamedEvent::Create("AbortEvent99")))
        << "a name created again is a new event, not the old signalled one";
}

TEST(NamedEvent, StaysSignalledUntilReset) {
    NamedEvent event = NamedEvent::Create("StartEvent3");
    EXPECT_FALSE(event.Wait(10ms));
    event.Set();
    EXPECT_TRUE(event.Wait(10ms));
    EXPECT_TRUE(event.Wait(10ms)) << "waiting does not consume a manual-reset signal";
    event.Reset();
    EXPECT_FALSE(event.Wait(10ms));
}

TEST(NamedEvent, SetOnAnotherThreadWakesAWaiter) {
    NamedEvent event = NamedEvent::Create("StartEvent4");
    std::promise<void> waiting;
    auto woke = std::async(std::launch::async, [&] {
        waiting.set_value();
        // The 60 s only bound a failing run: a lost wake-up shows as false from get() instead of a
        // hang.
        return event.Wait(60s);
    });
    // The promise shows that the thread has started, not that it is already inside Wait. Either
    // order passes, since a signal set before the wait begins stays set.
    waiting.get_future().wait();
    NamedEvent::Open("StartEvent4")->Set();
    EXPECT_TRUE(woke.get());
}

// Threads that create, open and drop one name at once must always meet the same event while
// they hold it, and leave no event behind.
TEST(NamedEvent, ConcurrentCreateAndReleaseKeepOneEventPerName) {
#ifdef _WIN32
    // The system keeps the names there, and under wine each call is a trip to its server.
    constexpr int rounds = 2000;
#else
    constexpr int rounds = 50000;
#endif
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                // created lives to the end of the round, so Open must find the name even while
                // other threads drop their handles.
                NamedEvent created = NamedEvent::Create("Churn");
                std::optional<NamedEvent> opened = NamedEvent::Open("Churn");
                if (!opened) {
                    ++mismatches;
                    continue;
                }
                opened->Set();
                // No thread resets the event, so after Set through opened, created can read as not
                // signalled only if the two handles reached different events.
                if (!Signalled(created))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_FALSE(NamedEvent::Open("Churn").has_value());
}
