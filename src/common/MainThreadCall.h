#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

// Runs a call on the main thread and returns when it has run there. This is the one road by
// which a worker thread (update workers, report collectors, message boxes asked from a worker)
// touches what the main thread owns. A call from the main thread runs at once. The caller
// queues its call, wakes the main thread with one posted event and sleeps on a futex until
// the call has run: no spinning on either side.
//
// Every queued call is served by whatever event loop the main thread runs, nested loops (a
// modal box, a QEventLoop, processEvents) included, also while another call is still running.
class TMainThreadCall {
public:
    using TFunction = void (*)(void* context);
    // An exception thrown by the call is raised again on the calling thread.
    static void Run(TFunction function, void* context);

    template <class F> static void Run(F& callable) {
        Run([](void* c) { (*static_cast<F*>(c))(); }, &callable);
    }
};

// A notification that only reports the latest of a value (received bytes): the caller posts
// it and goes on at once. Posts made while one is still queued are merged into it, so the call
// runs once for them and reads the value as it is then; a post made while the call runs
// queues it again, so the latest value is always shown. Queued posts and blocking calls (Run)
// run in the order they were made. After serving posts the main thread lets further posts
// wait about a frame before they wake it again. One instance per source; the function and
// context stay the same for its life.
class TMainThreadPost {
public:
    TMainThreadPost(TMainThreadCall::TFunction function, void* context)
        : FFunction(function), FContext(context) {}
    TMainThreadPost(const TMainThreadPost&) = delete;
    TMainThreadPost& operator=(const TMainThreadPost&) = delete;

    // Once the call has thrown, it is not made again, and the next Post raises the exception
    // on the source's thread.
    void Post();
    // Sleeps until no post is queued or running, then raises again what the call threw (once).
    // The source calls it before anything the call reads changes meaning (a state change) and
    // before the instance goes.
    void Flush();

    // Internal: run by the main thread's queue.
    void RunQueued();

private:
    static constexpr std::uint32_t kQueued = 1;
    static constexpr std::uint32_t kRunning = 2;
    TMainThreadCall::TFunction FFunction;
    void* FContext;
    std::atomic<std::uint32_t> FState{0}; // kQueued bit + kRunning per call running
    std::atomic<bool> FFailed{false};
    std::exception_ptr FError; // written on the main thread while kRunning is held
};
