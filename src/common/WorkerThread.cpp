#include "common/WorkerThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex liveLock;
std::condition_variable liveGone;
int liveThreads = 0; // guarded by liveLock

} // namespace

void TWorkerThread::Resume() {
    if (FStarted)
        return;
    FStarted = true;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        ++liveThreads;
    }
    std::thread(&TWorkerThread::ThreadMain, this).detach();
}

int TWorkerThread::LiveThreads() {
    std::lock_guard<std::mutex> guard(liveLock);
    return liveThreads;
}

bool TWorkerThread::WaitForThreadsGone(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(liveLock);
    return liveGone.wait_until(guard, deadline, [] { return liveThreads == 0; });
}

void TWorkerThread::ThreadMain(TWorkerThread* self) {
    try {
        self->Execute();
    } catch (...) {
        // A step that raises ends the thread in the state it had; the end is still reported.
    }
    try {
        self->DoTerminate();
    } catch (...) {
        // the end handler's own failure; the thread still goes
    }
    delete self;
    std::lock_guard<std::mutex> guard(liveLock);
    if (--liveThreads == 0)
        liveGone.notify_all();
}
