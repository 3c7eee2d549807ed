#include "update/Updater.h"

#include "common/DateTime.h"
#include "common/InetAccess.h"
#include "common/MessageBox.h"
#include "common/RequestUrl.h"
#include "common/TempFolder.h"
#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "platform/FileOps.h"
#include "platform/NamedEvent.h"
#include "platform/Paths.h"
#include "settings/UTSetting.h"
#include "update/Archive.h"
#include "update/FileList.h"
#include "update/ProcessTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Main-thread hand-off
//
// Callers queue their call and wait on a flag of their own. The main thread is woken by one
// posted event; its handler runs the queued calls and then keeps looking for new ones for up
// to 100 microseconds before it goes back to the event loop. A worker that notifies once per
// downloaded piece thus mostly finds the main thread still awake and costs no wake-up of it.
// While a call runs, the main thread is not looking, so a call made meanwhile posts a wake
// event (one at a time): a handler that runs a nested event loop (a message box) still serves
// the others.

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
                mainLooking = false;
                const bool wake = !calls.empty() && !wakePosted;
                wakePosted = wakePosted || wake;
                guard.unlock();
                if (wake)
                    QCoreApplication::postEvent(this, new QEvent(kWakeEventType));
                return true;
            }
            if (!calls.empty()) {
                const TQueuedCall call = calls.front();
                calls.pop_front();
                queuedCalls.fetch_sub(1, std::memory_order_relaxed);
                mainLooking = false;
                guard.unlock();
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

// ---------------------------------------------------------------------------------------------
// Worker

namespace {

constexpr int kPieceSize = 8192;
// Socket reads are larger than the pieces: fewer system calls, the same notifications.
constexpr int kReadSize = 8 * kPieceSize;

std::mutex liveLock;
std::condition_variable liveGone;
int liveThreads = 0;

std::string EventName(const char* prefix, int id) {
    return prefix + std::to_string(id);
}

QString WithSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// A package name from the server becomes a file in the work folder: only a plain file name
// may, so that no reply can make the worker write outside it.
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

QString UpdaterStateCaption(TUpdaterState state) {
    switch (state) {
    case usWaiting:
        return QStringLiteral("応答待ち");
    case usDownloading:
        return QStringLiteral("ダウンロード中");
    case usReady:
        return QStringLiteral("反映待ち");
    case usExtracting:
        return QStringLiteral("解凍中");
    case usApplying:
        return QStringLiteral("反映中");
    case usDBUpdating:
        return QStringLiteral("ＤＢ更新中");
    case usFinished:
        return QStringLiteral("正常終了");
    case usError:
        return QStringLiteral("エラー");
    case usAborted:
        return QStringLiteral("中止");
    }
    return QString();
}

QString TUpdaterElement::SelfUpdateFolder(const QString& tempPath) {
    return WithSlash(tempPath) + QStringLiteral("QXAutoUpdate/Files/");
}

TUpdaterElement::TUpdaterElement(TFileElement* fileElement, TSoftList* softList,
                                 TUTSetting* setting)
    : FID(fileElement->FID), FSetting(setting), FFileElement(fileElement) {
    const int index = softList->IndexOfID(fileElement->FSoftID);
    if (index >= 0) {
        FSoftElement = softList->Items(index);
        FInstallPath = FSoftElement->FInstallPath;
    }
    FURL = setting->Servers.DownloadServer + fileElement->FFileName;
    FStartEvent = std::make_unique<NamedEvent>(NamedEvent::Create(EventName("StartEvent", FID)));
    FAbortEvent = std::make_unique<NamedEvent>(NamedEvent::Create(EventName("AbortEvent", FID)));
}

TUpdaterElement::~TUpdaterElement() = default;

void TUpdaterElement::Resume() {
    if (FStarted)
        return;
    FStarted = true;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        ++liveThreads;
    }
    std::thread(&TUpdaterElement::ThreadMain, this).detach();
}

int TUpdaterElement::LiveThreads() {
    std::lock_guard<std::mutex> guard(liveLock);
    return liveThreads;
}

void TUpdaterElement::WaitForThreadsGone() {
    std::unique_lock<std::mutex> guard(liveLock);
    liveGone.wait(guard, [] { return liveThreads == 0; });
}

void TUpdaterElement::ThreadMain(TUpdaterElement* self) {
    try {
        self->Execute();
    } catch (...) {
        // A step that raises ends the worker in the state it had; the end is still reported.
    }
    try {
        self->Notify(self->OnTerminate);
    } catch (...) {
        // the end handler's own failure; the worker still goes
    }
    delete self;
    std::lock_guard<std::mutex> guard(liveLock);
    if (--liveThreads == 0)
        liveGone.notify_all();
}

void TUpdaterElement::Notify(const TNotifyEvent& handler) {
    if (!handler)
        return;
    struct TCall {
        const TNotifyEvent& Handler;
        TUpdaterElement* Worker;
        void operator()() const { Handler(Worker); }
    } call{handler, this};
    TMainThreadCall::Run(call);
}

void TUpdaterElement::DoStateChange() {
    Notify(OnStateChange);
}

void TUpdaterElement::DoDownloaded() {
    Notify(OnDownloaded);
}

// Between downloaded pieces the abort signal is looked at without waiting, and at most once a
// millisecond: even a zero-length wait on the event costs a system call, which at full
// loopback speed would cost more than the piece.
bool TUpdaterElement::AbortSignalSeen() {
    const auto now = Clock::now();
    if (now < FNextAbortLook)
        return false;
    FNextAbortLook = now + std::chrono::milliseconds(1);
    return FAbortEvent->Wait(std::chrono::milliseconds(0));
}

bool TUpdaterElement::CheckContinue(int pollMs) {
    if (FTerminated) {
        FState = usAborted;
        DoStateChange();
        return false;
    }
    if (pollMs == 0 ? AbortSignalSeen() : FAbortEvent->Wait(std::chrono::milliseconds(pollMs))) {
        FState = usAborted;
        FAbortEvent->Reset();
        DoStateChange();
        return false;
    }
    return true;
}

void TUpdaterElement::Execute() {
    if (!CheckContinue()) {
        DoStateChange();
        return;
    }
    FWorkFolder = FSelfUpdate ? SelfUpdateFolder(FSetting->TempPath)
                              : WithSlash(FSetting->TempPath) + QString::number(FID) + u'/';
    DoStateChange();

    struct TFinalNotify {
        TUpdaterElement* Worker;
        ~TFinalNotify() {
            try {
                Worker->DoStateChange();
            } catch (...) {
                // the end notification follows; a failing handler must not end the process
            }
        }
    } finalNotify{this};

    FState = usDownloading;
    if (!Download())
        return;
    FState = usReady;
    DoStateChange();

    for (;;) {
        if (!CheckContinue())
            return;
        if (FStartEvent->Wait(std::chrono::milliseconds(10))) {
            FStartEvent->Reset();
            break;
        }
    }

    FState = usExtracting;
    DoStateChange();
    if (!Extract())
        return;
    if (FSelfUpdate) {
        FState = usFinished;
        return;
    }

    FState = usApplying;
    DoStateChange();
    if (!CopyFiles()) {
        FState = usError;
        return;
    }
    DeleteWorkFolder();
    DoStateChange();

    FState = usDBUpdating;
    DoStateChange();
    if (!UpdateSymbolDB())
        return;
    if (!RecordHistory())
        return;
    FState = usFinished;
}

bool TUpdaterElement::Download() {
    if (!IsPlainFileName(FFileElement->FFileName)) {
        FState = usError;
        FMessage = QStringLiteral("ダウンロードに失敗しました") + QStringLiteral("\r\n") +
                   FFileElement->FFileName;
        return false;
    }
    const QString refusal = TempFolderRefusal(FSetting->TempPath);
    if (!refusal.isEmpty()) {
        FMessage = refusal;
        FState = usError;
        return false;
    }
    if (!MakeWorkFolder()) {
        FMessage = FWorkFolder + QStringLiteral("が作成できません。") + QStringLiteral("\r\n") +
                   QStringLiteral("ユーザー権限などのアクセス権限をお確かめの上、最初からやり"
                                  "直してください");
        FState = usError;
        return false;
    }
    FArchivePath = FWorkFolder + FFileElement->FFileName;
    const int file = CreateFreshFile(LocalPath(FArchivePath));
    std::FILE* stream = file < 0 ? nullptr : ::fdopen(file, "wb");
    if (!stream) {
        if (file >= 0)
            ::close(file);
        throw EInOutError(FArchivePath);
    }
    // Pieces are collected into large writes; the file is complete once it is closed.
    std::setvbuf(stream, nullptr, _IOFBF, 256 * 1024);
    bool ok;
    try {
        ok = ReceivePackage(stream);
    } catch (...) {
        std::fclose(stream);
        throw;
    }
    if (std::fclose(stream) != 0)
        ok = false;
    if (FState == usAborted)
        return false;
    if (!ok) {
        FState = usError;
        FMessage = QStringLiteral("ダウンロードに失敗しました");
        return false;
    }
    if (!ReportDownload())
        return false;
    DoDownloaded();
    return true;
}

// The work folder in the checked temporary folder. A package's folder is made anew, so that
// nothing left or planted there is followed or copied along; the self-update folder is shared
// by the packages of one run one after the other, and the run clears it before it starts
// (TAutoUpdate), so here it is only made where missing and never taken when it is a link.
bool TUpdaterElement::MakeWorkFolder() {
    if (FSelfUpdate)
        return MakeOwnFolder(LocalPath(WithSlash(FSetting->TempPath) +
                                       QStringLiteral("QXAutoUpdate/"))) == TFolderState::Ready &&
               MakeOwnFolder(LocalPath(FWorkFolder)) == TFolderState::Ready;
    std::string error;
    return MakeFreshFolder(LocalPath(FWorkFolder), error);
}

// Streams the body into the file piece by piece, one notification per piece. False when the
// download failed or was aborted (the state tells which).
bool TUpdaterElement::ReceivePackage(std::FILE* stream) {
    struct TTransfer {
        TUpdaterElement* Worker;
        std::FILE* Stream;
        CURL* Curl;
        Clock::time_point LastData;
        bool HaveLength = false;
        bool Aborted = false;
        bool WriteFailed = false;
        bool TimedOut = false;
    };

    if (!CheckContinue(0))
        return false;

    TCurlRequest request(FURL);
    CURL* curl = request.Handle();
    TTransfer transfer{this, stream, curl, Clock::now()};
    // Package downloads name themselves without the blank of the text requests.
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "QXUpdateToolAgent");
    // The announced length must be the length of the bytes written.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadSize));
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t count, void* target) -> size_t {
            auto* t = static_cast<TTransfer*>(target);
            TUpdaterElement* w = t->Worker;
            const size_t n = size * count;
            if (!t->HaveLength) {
                curl_off_t length = -1;
                curl_easy_getinfo(t->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                if (length < 0)
                    return CURL_WRITEFUNC_ERROR;
                t->HaveLength = true;
                w->FTotalSize = static_cast<std::uint32_t>(length);
                w->FReceived = 0;
            }
            // libcurl hands over what one socket read brought; it is written and reported
            // in pieces of kPieceSize, one notification each.
            for (size_t done = 0; done < n;) {
                const size_t piece = std::min(n - done, static_cast<size_t>(kPieceSize));
                if (!w->CheckContinue(0)) {
                    t->Aborted = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                if (std::fwrite(data + done, 1, piece, t->Stream) != piece) {
                    t->WriteFailed = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                done += piece;
                w->FReceived += static_cast<std::uint32_t>(piece);
                t->LastData = Clock::now();
                w->DoStateChange();
            }
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Called at least once a second, also while nothing arrives: a reply that sends nothing for
    // the receive time-out is given up (libcurl's own low-speed limit averages over seconds
    // and would let a stall after a burst go on longer), and an abort is seen in a stall too.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION,
        +[](void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            auto* t = static_cast<TTransfer*>(target);
            TUpdaterElement* w = t->Worker;
            if (Clock::now() - t->LastData > std::chrono::seconds(w->ReceiveTimeout)) {
                t->TimedOut = true;
                return 1;
            }
            return w->FTerminated || w->AbortSignalSeen() ? 1 : 0;
        });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    if (transfer.Aborted)
        return false;
    if (result == CURLE_ABORTED_BY_CALLBACK && !transfer.TimedOut) {
        FNextAbortLook = {}; // the progress function has just seen the signal: look again now
        CheckContinue(0);
        return false;
    }
    if (result != CURLE_OK || transfer.WriteFailed)
        return false;
    if (!transfer.HaveLength) {
        // An empty body never reaches the write function.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0)
            return false;
        FTotalSize = static_cast<std::uint32_t>(length);
        FReceived = 0;
    }
    // A body that ends before its announced length is a cut package, not a download.
    if (FReceived != FTotalSize)
        return false;
    if (!CheckContinue(0))
        return false;
    DoStateChange();
    return true;
}

bool TUpdaterElement::ReportDownload() {
    const QString url =
        TRequestUrl(FSetting->Servers.UpdateServer +
                    QStringLiteral("/~zizudor/verup_access7/veruplogins.php3"))
            .Add(QStringLiteral("xx"), FSetting->UserID)
            .Add(QStringLiteral("yy"), DateTime::FormatDate(FFileElement->FRegistDate))
            .Add(QStringLiteral("zz"), QString::number(FID))
            .Text();
    QStringList reply;
    return TInetAccess().FetchLines(url, reply);
}

bool TUpdaterElement::Extract() {
    QString output;
    bool ok;
    if (FArchivePath.toLower().endsWith(QStringLiteral(".zip")))
        ok = TArchieverDll7zip32().Extract(FArchivePath, FWorkFolder, output);
    else
        ok = TArchieverDllUnlha32().Extract(FArchivePath, FWorkFolder, output);
    if (!ok) {
        FState = usError;
        FMessage = output;
    }
    QFile::remove(FArchivePath);
    return ok;
}

bool TUpdaterElement::CopyFiles() {
    if (!QDir(FWorkFolder).exists()) {
        FMessage = QStringLiteral("Fromフォルダが見つかりません：") + FWorkFolder;
        return false;
    }
    if (FInstallPath.isEmpty() || !QDir(FInstallPath).exists()) {
        FMessage = QStringLiteral("Toフォルダが見つかりません：") + FInstallPath;
        return false;
    }
    // A copy that fails part way is reported like a failed shell operation: the files of the
    // package are not all in place, so nothing may be recorded.
    std::string error;
    if (!CopyFolderContents(LocalPath(FWorkFolder), LocalPath(FInstallPath), error)) {
        FMessage = QStringLiteral("ファイル更新に失敗しました。ＰＣを再起動して再度実行してく"
                                  "ださい。");
        return false;
    }
    CheckContinue();
    return true;
}

void TUpdaterElement::DeleteWorkFolder() {
    QString folder = FWorkFolder;
    if (folder.endsWith(u'/'))
        folder.chop(1);
    std::string error;
    DeleteFolder(LocalPath(folder), error);
}

bool TUpdaterElement::UpdateSymbolDB() {
    if (!FArchivePath.contains(QStringLiteral("Symbol_UpDate")))
        return CheckContinue();
    const QString program = WithSlash(FInstallPath) + QStringLiteral("bdb_update.exe");
    if (QFile::exists(program)) {
        RunAndWait(program, QString());
        return CheckContinue();
    }
    ShowMessageBox(QStringLiteral("シンボルupdateが実行できません！\r\n") + program,
                   QStringLiteral("エラー発生"), miError, mbOK, mrOK);
    return false;
}

bool TUpdaterElement::RecordHistory() {
    if (FSoftElement && FSoftElement->FLastHistoryNo < FID)
        FSoftElement->FLastHistoryNo = FID;
    FFileElement->FApplied = true;
    FFileElement->FUpdateDate = DateTime::Now();
    if (FSoftElement && !(FSoftElement->FLastHistoryDate >= FFileElement->FUpdateDate))
        FSoftElement->FLastHistoryDate = FFileElement->FUpdateDate;
    ToTextFile history(QFile::decodeName(QByteArray::fromStdString(Paths::ProgramFolder())) +
                           QStringLiteral("FileList.dat"),
                       tmAppend);
    history.WriteLine(FFileElement->ToText());
    history.Close();
    return CheckContinue();
}
