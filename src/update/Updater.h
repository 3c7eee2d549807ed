#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

class TFileElement;
class TSoftElement;
class TSoftList;
class TUTSetting;
class NamedEvent;

// Runs a call on the main thread and returns when it has run there. This is the one road by
// which a worker thread touches what the main thread owns. A call from the main thread runs
// at once. It is made once for every downloaded piece, so it is kept lighter than a blocking
// queued invocation: a queue, one posted event to wake the main thread, a wait on an atomic
// flag, and short spins on both sides that save most wake-ups while calls follow each other.
class TMainThreadCall {
public:
    using TFunction = void (*)(void* context);
    // An exception thrown by the call is raised again on the calling thread.
    static void Run(TFunction function, void* context);

    template <class F> static void Run(F& callable) {
        Run([](void* c) { (*static_cast<F*>(c))(); }, &callable);
    }
};

// Value is what the progress grid and the self-update dialog read.
enum TUpdaterState : std::uint8_t {
    usWaiting = 0,     // created, not yet started
    usDownloading = 1, // downloading and reporting
    usReady = 2,       // downloaded, waiting for the start signal
    usExtracting = 3,
    usApplying = 4,
    usDBUpdating = 5, // symbol database and history
    usFinished = 6,
    usError = 7, // Message says why
    usAborted = 8
};

// The grid caption of a state.
QString UpdaterStateCaption(TUpdaterState state);

// One update package carried through its whole life on a thread of its own: download, download
// report, waiting for the start signal, unpacking, copying into the product's install folder,
// the symbol-database step and the history record. In self-update mode it stops after
// unpacking into the fixed self-update folder.
//
// Created suspended; Resume starts the thread. Every notification (OnStateChange,
// OnDownloaded, OnTerminate) runs on the main thread while the worker waits, so handlers read
// the worker's fields without locks. After OnTerminate has run the worker deletes itself: the
// scheduler holds plain pointers. The scheduler signals the worker only through the named
// events "StartEvent" and "AbortEvent" followed by the decimal ID.
class TUpdaterElement {
public:
    using TNotifyEvent = std::function<void(TUpdaterElement*)>;

    TUpdaterElement(TFileElement* fileElement, TSoftList* softList, TUTSetting* setting);
    TUpdaterElement(const TUpdaterElement&) = delete;
    TUpdaterElement& operator=(const TUpdaterElement&) = delete;

    // Starts the thread; later calls do nothing.
    void Resume();
    // The terminate request: the worker stops at its next abort check.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }

    TUpdaterState State() const { return FState; }
    void SetState(TUpdaterState state) { FState = state; }
    int ID() const { return FID; }
    std::uint32_t Received() const { return FReceived; }
    std::uint32_t TotalSize() const { return FTotalSize; }
    const QString& Message() const { return FMessage; }
    bool SelfUpdate() const { return FSelfUpdate; }
    void SetSelfUpdate(bool value) { FSelfUpdate = value; }
    const QString& WorkFolder() const { return FWorkFolder; }

    // Seconds without a received byte after which the download is given up.
    long ReceiveTimeout = 30;

    TNotifyEvent OnStateChange;
    TNotifyEvent OnDownloaded;
    TNotifyEvent OnTerminate;

    // The number of worker threads that have been started and not yet gone, and a wait for it
    // to reach zero. Only for shutdown, after every worker's end has been handled: a worker
    // whose OnTerminate has run makes no further call to the main thread.
    static int LiveThreads();
    static void WaitForThreadsGone();

    // The self-update work folder: temporary folder + "QXAutoUpdate/Files/".
    static QString SelfUpdateFolder(const QString& tempPath);

private:
    ~TUpdaterElement();

    static void ThreadMain(TUpdaterElement* self);
    void Execute();
    // False when the worker must stop (state is then usAborted). PollMs is how long it waits
    // for the abort signal.
    bool CheckContinue(int pollMs = 10);
    bool AbortSignalSeen();
    bool Download();
    bool MakeWorkFolder();
    bool ReceivePackage(std::FILE* stream);
    bool ReportDownload();
    bool Extract();
    bool CopyFiles();
    void DeleteWorkFolder();
    bool UpdateSymbolDB();
    bool RecordHistory();
    void DoStateChange();
    void DoDownloaded();
    void Notify(const TNotifyEvent& handler);

    std::atomic<TUpdaterState> FState{usWaiting};
    std::atomic<bool> FTerminated{false};
    bool FStarted = false;
    std::unique_ptr<NamedEvent> FStartEvent;
    std::unique_ptr<NamedEvent> FAbortEvent;
    std::chrono::steady_clock::time_point FNextAbortLook;
    int FID = 0;
    QString FURL;
    std::uint32_t FTotalSize = 0;
    std::uint32_t FReceived = 0;
    QString FArchivePath;
    QString FWorkFolder;
    QString FInstallPath;
    TUTSetting* FSetting;
    TFileElement* FFileElement;
    TSoftElement* FSoftElement = nullptr;
    bool FSelfUpdate = false;
    QString FMessage;
};
