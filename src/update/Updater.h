#pragma once

#include "common/InetAccess.h"
#include "common/MainThreadCall.h"
#include "common/UserMessage.h"
#include "common/WorkerThread.h"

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
namespace PackageSignature {
class TDigest;
struct TPublicKey;
}
class TUTSetting;
class NamedEvent;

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
    usAborted = 8,
    usRefused = 9 // not applied, refused before its download; Message says why
};

// The grid caption of a state.
QString UpdaterStateCaption(TUpdaterState state);

// Why the configured package key ("Setting.ini" [Servers] PackageKey, else the build's) cannot
// be used: empty when no key is configured or it is a usable one. A run with a broken key is
// refused before anything is fetched: no package could pass its check.
QString PackageKeyRefusal(const QString& packageKey);

// One update package carried through its whole life on a thread of its own: download, download
// report, waiting for the start signal, unpacking, copying into the product's install folder,
// the symbol-database step and the history record. In self-update mode it stops after
// unpacking into the fixed self-update folder.
//
// Created suspended; Resume starts the thread. Every notification (OnStateChange,
// OnDownloaded, OnTerminate) runs on the main thread while the worker waits, so handlers read
// the worker's fields without locks; the one exception is the progress of a download (state
// usDownloading, Received() grown): it is posted, the worker goes on, and the main thread
// shows the latest figure when it next runs. A worker never changes its state while such a
// notification is queued or running, and every notification, posted or not, reaches the
// handler in the order it was made; the last figure of a download is always shown. After
// OnTerminate has run the worker deletes itself: the scheduler holds plain pointers. The scheduler
// signals the worker only through the named events "StartEvent" and "AbortEvent" followed by the
// decimal ID.
//
// What the worker reads of the settings and the entry on its own thread is copied when it is
// created; the entry, the product and the windows are touched only on the main thread. So a
// worker that shutdown gives up on (Abandon) can run on after they are gone.
class TUpdaterElement : public TWorkerThread {
public:
    using TNotifyEvent = std::function<void(TUpdaterElement*)>;

    // DataFolder is where the history "FileList.dat" and the software list "SoftList.dat" are
    // kept (the program's folder).
    TUpdaterElement(TFileElement* fileElement, TSoftList* softList, TUTSetting* setting,
                    const QString& dataFolder);
    TUpdaterElement(const TUpdaterElement&) = delete;
    TUpdaterElement& operator=(const TUpdaterElement&) = delete;

    TUpdaterState State() const { return FState; }
    void SetState(TUpdaterState state) { FState = state; }
    int ID() const { return FID; }
    std::uint32_t Received() const { return FReceived.load(std::memory_order_relaxed); }
    std::uint32_t TotalSize() const { return FTotalSize; }
    const QString& Message() const { return FMessage; }
    bool SelfUpdate() const { return FSelfUpdate; }
    void SetSelfUpdate(bool value) { FSelfUpdate = value; }
    const QString& WorkFolder() const { return FWorkFolder; }
    // Main thread, before the worker is resumed: the entry is not to be applied, for the reason
    // given. The worker then ends at once in usRefused with the reason as its Message, touching
    // neither the network nor the disk.
    void Refuse(const QString& reason) { FRefusal = reason; }
    bool Refused() const { return !FRefusal.isEmpty(); }

    // Seconds without a received byte after which the download attempt is given up.
    long ReceiveTimeout = 30;
    // A download that broke off after some bytes is taken up again this many times, each
    // after RetryPause milliseconds, from where it stopped when the server allows. A broken
    // connection is mostly a passing fault: three tries two seconds apart ride over it without
    // holding a failed run for long.
    static constexpr int kDownloadRetries = 3;
    int RetryPause = 2000;

    TNotifyEvent OnStateChange;
    TNotifyEvent OnDownloaded;
    TNotifyEvent OnTerminate;
    // A message for the user in the middle of the run (the symbol database update that cannot
    // be run); raised on the main thread, and the worker waits until it has returned.
    TUserMessageEvent OnUserMessage;

    // Main thread only: from now on the worker calls no handler, shows no box and records
    // nothing; it only ends and deletes itself. For shutdown, when the worker does not end in
    // time and what it works on is about to go.
    void Abandon() { FAbandoned = true; }

    // The self-update work folder: temporary folder + "QXAutoUpdate/Files/".
    static QString SelfUpdateFolder(const QString& tempPath);

private:
    ~TUpdaterElement() override;

    void Execute() override;
    void DoTerminate() override;
    // False when the worker must stop (state is then usAborted). PollMs is how long it waits
    // for the abort signal.
    bool CheckContinue(int pollMs = 10);
    bool AbortSignalSeen();
    bool Download();
    bool MakeWorkFolder();
    bool ReceivePackage(std::FILE* stream);
    struct TResume;
    enum class TAttempt : std::uint8_t { Done, Broken, Failed };
    TAttempt ReceiveAttempt(std::FILE* stream, TResume& resume);
    bool PauseBeforeRetry();
    bool CheckSignature();
    bool FetchSignature(QByteArray& signature);
    bool ReportDownload();
    bool Extract();
    bool CopyFiles();
    void DeleteWorkFolder();
    bool UpdateSymbolDB();
    bool RecordHistory();
    void DoStateChange();
    void DoDownloaded();
    // Received bytes: posted, not waited for.
    void DoProgress();
    void Notify(const TNotifyEvent& handler);

    std::atomic<TUpdaterState> FState{usWaiting};
    std::atomic<bool> FAbandoned{false};
    std::unique_ptr<NamedEvent> FStartEvent;
    std::unique_ptr<NamedEvent> FAbortEvent;
    std::chrono::steady_clock::time_point FNextAbortLook;
    int FID = 0;
    QString FURL;
    QString FPackageKey; // the maker's public key; empty: packages are taken unsigned
    // FPackageKey parsed; null without a key, or with one that is broken.
    std::unique_ptr<PackageSignature::TPublicKey> FKey;
    // The running digest of the package's bytes, when a signature is checked.
    std::unique_ptr<PackageSignature::TDigest> FDigest;
    QString FReportURL; // the download report
    QString FFileName;  // the entry's package name
    int FSoftID = 0;    // the entry's product, which its signature must name
    QString FTempPath;
    QString FDataFolder; // where the history "FileList.dat" is kept
    std::uint32_t FTotalSize = 0;
    std::atomic<std::uint32_t> FReceived{0}; // read by posted progress notifications
    bool FProxyRefused = false;              // the last download was refused by the proxy (407)
    TTlsRefusal FTlsRefusal = TTlsRefusal::None; // the connection's security refused the server
    QString FArchivePath;
    QString FWorkFolder;
    QString FInstallPath;
    TFileElement* FFileElement;
    TSoftList* FSoftList;
    TSoftElement* FSoftElement = nullptr;
    QString FRefusal;
    bool FSelfUpdate = false;
    QString FMessage;
    TMainThreadPost FProgress;
};
