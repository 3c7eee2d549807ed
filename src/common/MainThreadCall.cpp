#include "common/MainThreadCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <deque>
#include <mutex>

//
// Callers queue their call; the main thread is woken by one posted event (at most one is on
// its way), and its handler serves the queue until it is empty. A blocking caller then sleeps
// on its own flag (a futex) and is woken once, when its call has run. A post does not wait at
// all: while it is still queued, further posts of the same source cost one atomic operation.
//
// While a call runs the queue is left, and if others wait a wake event is posted: a call that
// runs a nested event loop (a message box) thus never keeps the others waiting.

namespace {

using Clock = std::chrono::steady_clock;

// The longest the main thread serves calls in one go: calls that keep coming must not keep
// its other events (paints, input) waiting.
constexpr auto kMainSlice = std::chrono::milliseconds(5);

// After serving posts the main thread lets further posts wait this long (about a frame) before
// they wake it again: received figures come once per piece, thousands a second, and waking the
// main thread for each would take CPU time from the download itself on a busy machine. What
// they report is shown at most once a frame anyway.
constexpr auto kPostPause = std::chrono::milliseconds(16);

const QEvent::Type kWakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TQueuedCall {
    TMainThreadCall::TFunction Function = nullptr; // null: a post
    void* Context = nullptr;
    std::atomic<std::uint32_t>* Done = nullptr;
    std::exception_ptr* Error = nullptr;
    TMainThreadPost* Post = nullptr;
};

std::mutex callLock;
std::deque<TQueuedCall> calls; // guarded by callLock
bool wakePosted = false;       // guarded by callLock: a wake event is on its way
bool postsHeld = false;        // guarded by callLock: posts wait for the post timer's wake

void RunQueuedCall(const TQueuedCall& call) {
    if (call.Post) {
        call.Post->RunQueued();
        return;
    }
    try {
        call.Function(call.Context);
    } catch (...) {
        *call.Error = std::current_exception();
    }
    call.Done->store(1, std::memory_order_release);
    call.Done->notify_one();
}

// Lives on the main thread and serves the queue when woken.
class TCallReceiver : public QObject {
public:
    TCallReceiver() {
        // A child: it moves to the main thread with the receiver.
        FPostPause = new QTimer(this);
        FPostPause->setSingleShot(true);
        FPostPause->callOnTimeout(this, [this] {
            std::unique_lock<std::mutex> guard(callLock);
            postsHeld = false;
            ReleaseAndWakeForWaitingCalls(guard);
        });
    }

    bool event(QEvent* e) override {
        if (e->type() != kWakeEventType)
            return QObject::event(e);
        const auto sliceEnd = Clock::now() + kMainSlice;
        bool servedPost = false;
        std::unique_lock<std::mutex> guard(callLock);
        wakePosted = false;
        while (!calls.empty()) {
            if (Clock::now() >= sliceEnd) {
                // Served again after the events that came meanwhile.
                ReleaseAndWakeForWaitingCalls(guard);
                return true;
            }
            const TQueuedCall call = calls.front();
            calls.pop_front();
            servedPost = servedPost || call.Post;
            // The calls behind this one may otherwise wait for it: if it runs a nested event
            // loop, that loop serves them on this wake.
            ReleaseAndWakeForWaitingCalls(guard);
            RunQueuedCall(call);
            guard.lock();
        }
        if (servedPost && !postsHeld) {
            postsHeld = true;
            guard.unlock();
            FPostPause->start(kPostPause);
        }
        return true;
    }

    // Queues a call; wakes the main thread unless a wake is on its way, or, for a post, while
    // posts wait for the post timer.
    void Queue(const TQueuedCall& call) {
        bool wake;
        {
            std::lock_guard<std::mutex> guard(callLock);
            calls.push_back(call);
            wake = !wakePosted && !(call.Post && postsHeld);
            wakePosted = wakePosted || wake;
        }
        if (wake)
            QCoreApplication::postEvent(this, new QEvent(kWakeEventType));
    }

    // Wakes the main thread for whatever is queued (a source that waits for its posts).
    void Wake() {
        std::unique_lock<std::mutex> guard(callLock);
        ReleaseAndWakeForWaitingCalls(guard);
    }

private:
    QTimer* FPostPause;

    // Leaves the queue; one wake event is posted when calls wait and none is on its way.
    void ReleaseAndWakeForWaitingCalls(std::unique_lock<std::mutex>& guard) {
        const bool wake = !calls.empty() && !wakePosted;
        wakePosted = wakePosted || wake;
        guard.unlock();
        if (wake)
            QCoreApplication::postEvent(this, new QEvent(kWakeEventType));
    }
};

TCallReceiver* Receiver() {
    static TCallReceiver* receiver = [] {
        auto* r = new TCallReceiver;
        r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    return receiver;
}

bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

void TMainThreadCall::Run(TFunction function, void* context) {
    if (OnMainThread()) {
        function(context);
        return;
    }
    std::atomic<std::uint32_t> done{0};
    std::exception_ptr error;
    Receiver()->Queue({function, context, &done, &error, nullptr});
    while (done.load(std::memory_order_acquire) == 0)
        done.wait(0, std::memory_order_acquire);
    if (error)
        std::rethrow_exception(error);
}

void TMainThreadPost::Post() {
    if (OnMainThread()) {
        RunQueued();
        return;
    }
    // The call failed: the source hears of it at once, and the call is not made again.
    if (FFailed.load(std::memory_order_acquire)) {
        Flush();
        return;
    }
    // Already queued: that run reads the latest value.
    if (FState.fetch_or(kQueued, std::memory_order_acq_rel) & kQueued)
        return;
    Receiver()->Queue({nullptr, nullptr, nullptr, nullptr, this});
}

void TMainThreadPost::RunQueued() {
    // A post from now on queues another run: it may change what this run has already read.
    FState.fetch_add(kRunning, std::memory_order_acquire);
    FState.fetch_and(~kQueued, std::memory_order_acq_rel);
    if (!FFailed.load(std::memory_order_relaxed)) {
        try {
            FFunction(FContext);
        } catch (...) {
            FError = std::current_exception();
            FFailed.store(true, std::memory_order_release);
        }
    }
    if (FState.fetch_sub(kRunning, std::memory_order_acq_rel) == kRunning)
        FState.notify_all();
}

void TMainThreadPost::Flush() {
    if (!OnMainThread()) {
        // A queued post may be waiting for the post timer: this thread waits for it now.
        if (FState.load(std::memory_order_acquire) & kQueued)
            Receiver()->Wake();
        for (std::uint32_t state = FState.load(std::memory_order_acquire); state != 0;
             state = FState.load(std::memory_order_acquire))
            FState.wait(state, std::memory_order_acquire);
    }
    if (FError) {
        std::exception_ptr error = std::move(FError);
        FError = nullptr;
        std::rethrow_exception(error);
    }
}
