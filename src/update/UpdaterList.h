#pragma once

#include "update/Updater.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class TFileList;
class TSoftList;
class TUTSetting;

// Runs one update run on the main thread: refuses to start while one of the maker's products
// runs, builds one worker per pending entry, keeps at most ThreadNUM workers alive, gives the
// right to apply to one worker at a time in apply order, handles each worker's end and reports
// the end of the run.
//
// The list holds plain pointers: a worker deletes itself after its end has been handled.
//
// Every run ends: Active stays true from Start until the last worker's end has been handled
// and OnComplete has fired once, also after Abort; a run started without workers completes at
// once. An abort with no run in progress changes nothing and reports no end. Each worker keeps
// the state it ended in (an aborted worker "中止", a failed one "エラー", an applied one "正常
// 終了"), and only an applied package marks its entry applied, so the next run builds a worker
// for every entry this one did not apply. When the run ends the work folders its unapplied
// packages left in the temporary folder are removed (DiscardWorkFolders). Everything that asks
// before touching the update list, the software list or the settings (IsUpdating) therefore waits
// for the aborted workers to end. Destroying the scheduler during a run aborts it and keeps the
// main thread's events running until every worker has ended (AbortAndWait), so no worker
// outlives the objects it uses and none is left waiting on a blocked main thread. That wait
// ends after ShutdownWait seconds: a worker still running then (a report request that hangs,
// say) is abandoned, named on stderr, and no longer touches anything but itself.
class TUpdaterList {
public:
    using TWorkerEvent = std::function<void(TUpdaterElement*)>;
    using TListEvent = std::function<void(TUpdaterList*)>;

    // DataFolder is handed to each worker: where it appends the history line of an applied entry.
    TUpdaterList(TFileList* fileList, TSoftList* softList, TUTSetting* setting,
                 const QString& dataFolder);
    ~TUpdaterList();
    TUpdaterList(const TUpdaterList&) = delete;
    TUpdaterList& operator=(const TUpdaterList&) = delete;

    // True when none of the maker's products runs; otherwise false with Message set.
    bool CheckRunningProducts();
    // True when no package key is configured or it is usable; otherwise false with Message
    // set. A run with a broken key is refused at its start rather than after a download.
    bool CheckPackageKey();
    // One suspended worker per pending entry, in ascending apply order. An entry already
    // applied to its product and not set back since (TUpdateHistory, read from the data
    // folder's history now, before any worker records) gets a worker that is refused: it ends
    // at once in usRefused without a download, and the run goes on with the others.
    void BuildWorkers();
    void Start();
    // Ends the run early: no further worker starts, every worker is told to stop. The run
    // completes when the last of them has ended; without workers it is over at once.
    void Abort();

    // What the last run (or the one in progress) did with its packages, by the state each
    // worker ended in: applied (usFinished), failed (usError, or a quiet end half-way such as
    // an unanswered download report), aborted (usAborted), refused (usRefused).
    struct TRunResult {
        int Applied = 0;
        int Failed = 0;
        int Aborted = 0;
        int Refused = 0;
    };
    const TRunResult& LastRun() const { return FRunResult; }
    void SetContinue(bool value);
    // Aborts a run in progress (or workers built but never started) and returns when every
    // worker has ended, running the main thread's events meanwhile, or after ShutdownWait
    // seconds with the workers left abandoned. Main thread only.
    void AbortAndWait();

    int Count() const { return static_cast<int>(FItems.size()); }
    TUpdaterElement* Items(int index) const { return FItems.at(static_cast<size_t>(index)); }
    bool Active() const { return FActive; }
    const QString& Message() const { return FMessage; }

    // Seconds without a received byte after which a download is given up; copied into every
    // worker that BuildWorkers creates.
    long ReceiveTimeout = 30;
    // Milliseconds a broken download waits before it is taken up again; copied likewise.
    int RetryPause = 2000;
    // Milliseconds between the starts of two downloads.
    int StartInterval = 500;
    // Seconds AbortAndWait waits for the workers to end. Long enough for an abort to be seen
    // after a downloaded piece, a copy or an unpacking of usual size; short enough that a
    // closing tool does not seem hung.
    long ShutdownWait = 10;

    TWorkerEvent OnStateChange;
    // Once per run, when the last worker's end has been handled, whatever ran in between.
    TListEvent OnComplete;
    // The messages a run has for the user, on the main thread: the first error that stops
    // the run ("エラーが発生しました", raised while the failed worker's end is handled), a
    // worker's symbol database update that cannot be run ("エラー発生", while that worker
    // waits), and the refused entries with their reasons, all in one message when the run
    // ends ("反映しなかったアップデート", before OnComplete). The run goes on only when the
    // event has returned.
    TUserMessageEvent OnUserMessage;

private:
    void StartDownloads();
    void StartNextApply();
    void Complete();
    void DiscardWorkFolders();
    void WorkerStateChanged(TUpdaterElement* worker);
    void WorkerDownloaded(TUpdaterElement* worker);
    void WorkerTerminated(TUpdaterElement* worker);
    // A list that lost track of a worker: asserted in debug builds, named on stderr.
    static void ListFault(const char* what, int id);
    bool IsRunning(const TUpdaterElement* worker) const;
    void AbandonWorkers();

    std::vector<TUpdaterElement*> FItems;
    std::vector<TUpdaterElement*> FRunningList;
    std::vector<TUpdaterElement*> FReadyList;
    bool FActive = false;
    bool FContinue = true;
    bool FApplying = false;
    TUTSetting* FSetting;
    TSoftList* FSoftList;
    TFileList* FFileList;
    QString FDataFolder;
    QString FMessage;
    TRunResult FRunResult;
    // Paces the starts of the downloads without holding the main thread (see StartDownloads).
    QTimer FStartPause;
    // Work folders of the ended workers whose packages were not applied.
    std::vector<QString> FLeftFolders;
    // The refused entries of the run, one line each for the message at its end.
    QStringList FRefusals;
};
