#include "common/MainThreadCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>

//
// Callers queue their call and wait on a flag of their own. The main thread is woken by one
// posted event; its handler runs the queued calls and then keeps looking for new ones for up
// to 100 microseconds before it goes back to the event loop. A worker that notifies once per
// downloaded piece thus mostly finds the main thread still awake and costs no wake-up of it.
// While a call runs, the main thread is not looking, so a call made meanwhile posts a wake
// event (one at a time), and so does the start of a call that leaves others in the queue: a
// call that runs a nested event loop (a message box) thus never keeps the others waiting.

namespace {

using Clock = std::chrono::steady_clock;

// How long the main thread goes on looking after a call, and the caller before it sleeps.
// Measured with the download benchmark (one call per 8192-byte piece): without them every
// call pays two wake-ups and the download runs at about half the speed. On a machine whose
// cores are all busy the spins cannot help, but they are short and end on their own.
constexpr auto kMainLinger = std::chrono::microseconds(100);
constexpr auto kCallerSpin = std::chrono::microseconds(20);
// The longest the main thread serves calls in one go.
constexpr auto kMainSlice = std::chrono::milliseconds(5);

const QEvent::Type kWakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TQueuedCall {
    TMainThreadCall::TFunction Function;
    void* Context;
    std::atomic<std::uint32_t>* Done;
    std::exception_ptr* Error;
};

std::mutex callLock;
std::deque<TQueuedCall> calls;   // guarded by callLock
bool mainLooking = false;        // guarded by callLock
bool wakePosted = false;         // guarded by callLock: a wake event is on its way
std::atomic<int> queuedCalls{0}; // lets the main thread look without the lock

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void RunQueuedCall(const TQueuedCall& call) {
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
    bool event(QEvent* e) override {
        if (e->type() != kWakeEventType)
            return QObject::event(e);
        const auto sliceEnd = Clock::now() + kMainSlice;
        std::unique_lock<std::mutex> guard(callLock);
        wakePosted = false;
        for (;;) {
            if (Clock::now() >= sliceEnd) {
                // Calls that keep coming must not keep the main thread's other events waiting:
                // they are served again after those.
                ReleaseAndWakeForWaitingCalls(guard);
                return true;
            }
            if (!calls.empty()) {
                const TQueuedCall call = calls.front();
                calls.pop_front();
                queuedCalls.fetch_sub(1, std::memory_order_relaxed);
                // The calls behind this one may otherwise wait for it: if it runs a nested
                // event loop, that loop serves them on this wake.
                ReleaseAndWakeForWaitingCalls(guard);
                RunQueuedCall(call);
                guard.lock();
                mainLooking = true;
                continue;
            }
            mainLooking = true;
            guard.unlock();
            const auto until = Clock::now() + kMainLinger;
            while (queuedCalls.load(std::memory_order_acquire) == 0 && Clock::now() < until)
                Pause();
            guard.lock();
            if (calls.empty()) {
                mainLooking = false;
                return true;
            }
        }
    }

private:
    // Leaves the queue; one wake event is posted when calls wait and none is on its way.
    void ReleaseAndWakeForWaitingCalls(std::unique_lock<std::mutex>& guard) {
        mainLooking = false;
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

} // namespace

void TMainThreadCall::Run(TFunction function, void* context) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        function(context);
        return;
    }
    TCallReceiver* receiver = Receiver();
    std::atomic<std::uint32_t> done{0};
    std::exception_ptr error;
    bool wake;
    {
        std::lock_guard<std::mutex> guard(callLock);
        calls.push_back({function, context, &done, &error});
        queuedCalls.fetch_add(1, std::memory_order_release);
        wake = !mainLooking && !wakePosted;
        wakePosted = wakePosted || wake;
    }
    if (wake)
        QCoreApplication::postEvent(receiver, new QEvent(kWakeEventType));
    const auto until = Clock::now() + kCallerSpin;
    while (done.load(std::memory_order_acquire) == 0 && Clock::now() < until)
        Pause();
    while (done.load(std::memory_order_acquire) == 0)
        done.wait(0, std::memory_order_acquire);
    if (error)
        std::rethrow_exception(error);
}
