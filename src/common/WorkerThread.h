#pragma once

#include <atomic>
#include <chrono>

// A thread object that is created suspended, runs Execute on a thread of its own once
// Resumed, then runs DoTerminate (its end notification) and deletes itself. Owners hold plain
// pointers and learn of the end through that notification.
//
// All of them are counted from Resume until they are gone, so that shutdown can wait for
// the last one (WaitForThreadsGone).
class TWorkerThread {
public:
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Starts the thread; later calls do nothing.
    void Resume();
    // The terminate request; Execute looks at Terminated and stops.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }

    // Threads that have been started and not yet gone.
    static int LiveThreads();
    // Waits, without running events, until no thread is left or the deadline has passed;
    // false in the latter case. Only for threads that make no further call to the waiting
    // thread (their end notification has run), or the two would wait for each other.
    static bool WaitForThreadsGone(std::chrono::steady_clock::time_point deadline);

protected:
    TWorkerThread() = default;
    // Deleted by its own thread only.
    virtual ~TWorkerThread() = default;

    virtual void Execute() = 0;
    // Runs on the thread after Execute, also when Execute raised.
    virtual void DoTerminate() = 0;

private:
    static void ThreadMain(TWorkerThread* self);

    std::atomic<bool> FTerminated{false};
    bool FStarted = false;
};
