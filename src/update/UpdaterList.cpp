#include "update/UpdaterList.h"

#include "common/FilePath.h"
#include "common/TempFolder.h"
#include "inventory/SoftList.h"
#include "platform/FileOps.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/ProcessTools.h"
#include "update/UpdateHistory.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

struct TRunningProduct {
    const char* Mutex; // null: a window title is checked instead
    const char* Title;
    const char* Message;
};

const TRunningProduct kRunningProducts[] = {
    {"MUTEX_KORVEN7", nullptr, "Korven7が起動しています。終了してください。"},
    {"MUTEX_KORVEN8", nullptr, "Korven8が起動しています。終了してください。"},
    {"MUTEX_KORVEN9", nullptr, "Korven9が起動しています。終了してください。"},
    {"MUTEX_LINTRA", nullptr, "Lintraが起動しています。終了してください。"},
    {"MUTEX_MORVANE", nullptr, "Morvaneが起動しています。終了してください。"},
    {"MUTEX_PELLISTO", nullptr, "Pellistoが起動しています。終了してください。"},
    {nullptr, "Draxel", "Draxelが起動しているようです。終了してください。"},
    {nullptr, "Quenta", "Quentaが起動しているようです。終了してください。"},
};

// Opens the worker's event by name, sets it and lets the handle go.
void SignalEvent(const char* prefix, int id) {
    if (std::optional<NamedEvent> event = NamedEvent::Open(prefix + std::to_string(id)))
        event->Set();
}

} // namespace

TUpdaterList::TUpdaterList(TFileList* fileList, TSoftList* softList, TUTSetting* setting,
                           const QString& dataFolder)
    : FSetting(setting), FSoftList(softList), FFileList(fileList), FDataFolder(dataFolder) {
    FStartPause.setSingleShot(true);
    FStartPause.callOnTimeout([this] { StartDownloads(); });
}

TUpdaterList::~TUpdaterList() {
    OnStateChange = nullptr;
    OnComplete = nullptr;
    AbortAndWait();
    FActive = false;
    FContinue = false;
}

bool TUpdaterList::CheckRunningProducts() {
    QStringList titles;
    bool titlesRead = false;
    for (const TRunningProduct& product : kRunningProducts) {
        bool running;
        if (product.Mutex) {
            running = MutexExists(product.Mutex);
        } else {
            if (!titlesRead) {
                titles = GetWindowTitles();
                titlesRead = true;
            }
            running = titles.contains(QString::fromUtf8(product.Title), Qt::CaseInsensitive);
        }
        if (running) {
            FMessage = QString::fromUtf8(product.Message);
            return false;
        }
    }
    return true;
}

bool TUpdaterList::CheckPackageKey() {
    const QString refusal = PackageKeyRefusal(FSetting->Servers.PackageKey);
    if (refusal.isEmpty())
        return true;
    FMessage = refusal;
    return false;
}

void TUpdaterList::BuildWorkers() {
    FItems.clear();
    FFileList->Sort(skApplyOrder, false);
    const TUpdateHistory history(FDataFolder);
    for (int i = 0; i < FFileList->Count(); ++i) {
        TFileElement* entry = FFileList->Items(i);
        if (entry->FApplied)
            continue;
        auto* worker = new TUpdaterElement(entry, FSoftList, FSetting, FDataFolder);
        const int product = FSoftList->IndexOfID(entry->FSoftID);
        worker->Refuse(history.Refusal(*entry, product >= 0 ? FSoftList->Items(product) : nullptr));
        worker->ReceiveTimeout = ReceiveTimeout;
        worker->RetryPause = RetryPause;
        worker->OnStateChange = [this](TUpdaterElement* w) { WorkerStateChanged(w); };
        worker->OnDownloaded = [this](TUpdaterElement* w) { WorkerDownloaded(w); };
        worker->OnTerminate = [this](TUpdaterElement* w) { WorkerTerminated(w); };
        worker->OnUserMessage = [this](const TUserMessage& m) { TellUser(OnUserMessage, m); };
        FItems.push_back(worker);
    }
}

void TUpdaterList::Start() {
    // Nothing of an earlier run carries over: its pause, its apply turn, its counts.
    FStartPause.stop();
    FApplying = false;
    FRunResult = {};
    FLeftFolders.clear();
    FRefusals.clear();
    SetContinue(true);
    FActive = true;
    FRunningList.clear();
    FReadyList.clear();
    // No worker would ever end such a run.
    if (FItems.empty()) {
        Complete();
        return;
    }
    StartDownloads();
}

void TUpdaterList::Abort() {
    // Active stays true until the aborted workers have ended (see the class comment); with no
    // worker there is nothing to wait for.
    SetContinue(false);
    FStartPause.stop();
    if (FItems.empty())
        FActive = false;
}

void TUpdaterList::SetContinue(bool value) {
    FContinue = value;
    if (value)
        return;
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
        TUpdaterElement* worker = *it;
        const TUpdaterState state = worker->State();
        if (state >= usDownloading && state <= usDBUpdating) {
            SignalEvent("AbortEvent", worker->ID());
        } else if (state == usWaiting) {
            worker->SetState(usAborted);
            if (!IsRunning(worker))
                FRunningList.push_back(worker);
            // The request goes first, so that a worker never started stops at its first check.
            worker->Terminate();
            worker->Resume();
        } else {
            // Ended, its end not yet handled: it keeps the state it ended in.
            worker->Terminate();
        }
    }
}

void TUpdaterList::AbortAndWait() {
    if (FItems.empty())
        return;
    Abort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ShutdownWait);
    QTimer wake; // ends the wait for events at the deadline
    wake.setSingleShot(true);
    wake.start(std::chrono::seconds(ShutdownWait));
    while (!FItems.empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!FItems.empty()) {
        AbandonWorkers();
        return;
    }
    // Every end has been handled: the threads make no further call and only delete themselves.
    if (!TWorkerThread::WaitForThreadsGone(deadline))
        std::fprintf(stderr, "QXSupportTool: %d worker threads still ending at shutdown\n",
                     TWorkerThread::LiveThreads());
}

void TUpdaterList::AbandonWorkers() {
    for (TUpdaterElement* worker : FItems) {
        worker->Abandon();
        std::fprintf(stderr, "QXSupportTool: update worker %d abandoned at shutdown in state %s\n",
                     worker->ID(), UpdaterStateCaption(worker->State()).toLocal8Bit().constData());
    }
    FItems.clear();
    FRunningList.clear();
    FReadyList.clear();
    FActive = false;
}

bool TUpdaterList::IsRunning(const TUpdaterElement* worker) const {
    return std::find(FRunningList.begin(), FRunningList.end(), worker) != FRunningList.end();
}

// Starts the next download when the limit allows; the one after it follows StartInterval
// later from the pause timer (or from a worker's end after that), so the main thread keeps
// painting and serving input between two starts.
void TUpdaterList::StartDownloads() {
    const size_t limit = static_cast<size_t>(std::max(1, FSetting->ThreadNUM));
    if (FStartPause.isActive() || !FContinue || FRunningList.size() >= limit ||
        FItems.size() <= FRunningList.size())
        return;
    auto next = std::find_if(FItems.begin(), FItems.end(),
                             [this](const TUpdaterElement* w) { return !IsRunning(w); });
    if (next == FItems.end())
        return;
    TUpdaterElement* worker = *next;
    FRunningList.push_back(worker);
    worker->Resume();
    // A refused worker downloads nothing: the next one need not wait for it.
    if (worker->Refused())
        StartDownloads();
    else
        FStartPause.start(StartInterval);
}

void TUpdaterList::StartNextApply() {
    if (FApplying || FItems.empty())
        return;
    TUpdaterElement* head = FItems.front();
    auto ready = std::find(FReadyList.begin(), FReadyList.end(), head);
    if (ready == FReadyList.end())
        return;
    FApplying = true;
    SignalEvent("StartEvent", head->ID());
    FReadyList.erase(ready);
}

void TUpdaterList::WorkerStateChanged(TUpdaterElement* worker) {
    if (OnStateChange)
        OnStateChange(worker);
}

void TUpdaterList::WorkerDownloaded(TUpdaterElement* worker) {
    if (OnStateChange)
        OnStateChange(worker);
    FReadyList.push_back(worker);
    StartNextApply();
}

void TUpdaterList::WorkerTerminated(TUpdaterElement* worker) {
    const TUpdaterState state = worker->State();
    const int index = FFileList->IndexOfID(worker->ID());
    TFileElement* entry = index >= 0 ? FFileList->Items(index) : nullptr;
    // The record step marks an applied package's entry; a self-update package is done when
    // it is unpacked. An aborted or failed one stays pending for the next run.
    if (entry && state == usFinished)
        entry->FApplied = true;
    const bool applied = state == usFinished || (entry && entry->FApplied);
    if (applied) {
        ++FRunResult.Applied;
    } else if (state == usAborted) {
        ++FRunResult.Aborted;
    } else if (state == usRefused) {
        ++FRunResult.Refused;
        QString title = entry ? entry->FTitle : QString();
        FRefusals << QStringLiteral("%1 %2：%3")
                         .arg(worker->ID())
                         .arg(title.replace(QStringLiteral("<br>"), QStringLiteral(" ")),
                              worker->Message());
    } else {
        ++FRunResult.Failed;
    }
    if (!applied && !worker->SelfUpdate() && !worker->WorkFolder().isEmpty())
        FLeftFolders.push_back(worker->WorkFolder());

    // Only the first error of a run stops it and is shown; a worker that fails after that
    // (another download thread meeting the same refusal, say) ends quietly with its state.
    if (state == usError && FContinue) {
        Abort();
        FMessage = worker->Message();
        TellUser(OnUserMessage, {FMessage, QStringLiteral("エラーが発生しました")});
    }

    // A worker that ends is always in both lists (a running one while the run goes on); one
    // that is not is a fault of this class, not something for the user.
    auto running = std::find(FRunningList.begin(), FRunningList.end(), worker);
    if (running == FRunningList.end()) {
        if (FContinue)
            ListFault("スレッド終了時に実行リストに存在しなかった", worker->ID());
    } else {
        FRunningList.erase(running);
    }

    auto item = std::find(FItems.begin(), FItems.end(), worker);
    if (item == FItems.end()) {
        ListFault("スレッド終了時に実体リストに存在しなかった", worker->ID());
        return;
    }
    FItems.erase(item);
    // The steps below may run events, and with them the ends of other workers: only the end
    // that removed the last worker completes the run, so it completes once.
    const bool lastWorker = FItems.empty();

    FApplying = false;
    StartNextApply();
    StartDownloads();
    if (OnStateChange)
        OnStateChange(worker);

    if (lastWorker)
        Complete();
}

void TUpdaterList::ListFault(const char* what, int id) {
    std::fprintf(stderr, "TUpdaterList: %s: %d\n", what, id);
    Q_ASSERT_X(false, "TUpdaterList::WorkerTerminated", what);
}

void TUpdaterList::Complete() {
    FStartPause.stop();
    FRunningList.clear();
    FReadyList.clear();
    FApplying = false;
    FActive = false;
    DiscardWorkFolders();
    if (!FRefusals.isEmpty()) {
        const QString refused = FRefusals.join(QStringLiteral("\r\n"));
        FRefusals.clear();
        TellUser(OnUserMessage, {QStringLiteral("次のアップデートは反映しませんでした。\r\n%1\r\n"
                                                "反映済みのアップデートをもう一度反映するには、"
                                                "製品の詳細画面の「履歴から探す」で、"
                                                "それより前の履歴を選んでください。")
                                     .arg(refused),
                                 QStringLiteral("反映しなかったアップデート")});
    }
    if (OnComplete)
        OnComplete(this);
}

// What becomes of the work folders of the packages a run did not apply is decided here and
// only here: no download resumes, so they are removed (a package kept for a resume would stay
// here). Nothing is removed inside a temporary folder that is refused.
void TUpdaterList::DiscardWorkFolders() {
    std::vector<QString> folders;
    folders.swap(FLeftFolders);
    if (folders.empty() || !TempFolderRefusal(FSetting->TempPath).isEmpty())
        return;
    for (QString folder : folders) {
        if (folder.endsWith(u'/'))
            folder.chop(1);
        std::string error;
        DeleteFolder(LocalPath(folder), error);
    }
}
