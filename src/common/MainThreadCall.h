#pragma once

// Runs a call on the main thread and returns when it has run there. This is the one road by
// which a worker thread (update workers, report collectors, message boxes asked from a worker)
// touches what the main thread owns. A call from the main thread runs at once. It is made once
// for every downloaded piece, so it is kept lighter than a blocking queued invocation: a queue,
// one posted event to wake the main thread, a wait on an atomic flag, and short spins on both
// sides that save most wake-ups while calls follow each other.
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
