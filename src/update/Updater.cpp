#include "update/Updater.h"

#include "common/DateTime.h"
#include "common/FilePath.h"
#include "common/InetAccess.h"
#include "common/MainThreadCall.h"
#include "common/RequestProxy.h"
#include "common/RequestUrl.h"
#include "common/TempFolder.h"
#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "platform/FileOps.h"
#include "platform/FileReplacement.h"
#include "platform/NamedEvent.h"
#include "settings/UTSetting.h"
#include "update/Archive.h"
#include "update/FileList.h"
#include "update/PackageSignature.h"
#include "update/ProcessTools.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <exception>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Worker

namespace {

constexpr int kPieceSize = 8192;
// Socket reads are larger than the pieces: fewer system calls, the same notifications.
constexpr int kReadSize = 8 * kPieceSize;

using Clock = std::chrono::steady_clock;

std::string EventName(const char* prefix, int id) {
    return prefix + std::to_string(id);
}

// A package name from the server becomes a file in the work folder: only a plain file name
// may, so that no reply can make the worker write outside it.
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

// A reply header's value as it came (of the last reply, after redirects); empty when missing.
QByteArray HeaderValue(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return {};
    return QByteArray(header->value).trimmed();
}

// What a later range request may be guarded with: the strong ETag (a weak one may not guard a
// range), else the Last-Modified date. It goes back into a request header, so one with control
// bytes or of unusual length is not taken: the retry then asks for the whole package.
QByteArray ValidatorOf(CURL* curl) {
    const auto usable = [](const QByteArray& value) {
        return !value.isEmpty() && value.size() <= 256 &&
               std::none_of(value.begin(), value.end(), [](char c) {
                   return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               });
    };
    const QByteArray etag = HeaderValue(curl, "ETag");
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"') && usable(etag))
        return etag;
    const QByteArray modified = HeaderValue(curl, "Last-Modified");
    return usable(modified) ? modified : QByteArray();
}

// Content-Range "bytes FIRST-LAST/COMPLETE" naming exactly the rest asked for: from Offset to
// the end of a package of Total bytes.
bool IsRangeToTheEnd(const QByteArray& value, std::uint32_t offset, std::uint32_t total) {
    static const QRegularExpression pattern(
        QStringLiteral("^bytes +([0-9]{1,10})-([0-9]{1,10})/([0-9]{1,10})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
    return match.hasMatch() && match.captured(1).toULongLong() == offset &&
           match.captured(2).toULongLong() + 1 == total && match.captured(3).toULongLong() == total;
}

// A journal that recovery refused: why, which file, and what the user can do about it.
QString RefusedJournalMessage(const TReplacementReport& report) {
    return QStringLiteral("前回のファイル更新の記録を使えないため、ファイルを更新できません。") +
           QStringLiteral("\r\n") + QString::fromStdString(report.RefusalReason) +
           QStringLiteral("\r\n") + FromLocalPath(report.RefusedJournal) + QStringLiteral("\r\n") +
           QStringLiteral("記録と製品フォルダを確かめ、記録を削除してから再度実行してください。");
}

// A trusted comment as a message shows it: its tabs as blanks, any other control character as
// "?", and cut after a line's worth, since the maker's comment may run to some thousand bytes.
QString ShownComment(const std::string& comment) {
    constexpr qsizetype kShown = 160;
    QString text = QString::fromUtf8(comment.data(), static_cast<qsizetype>(comment.size()));
    for (QChar& c : text) {
        if (c == u'\t')
            c = u' ';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    }
    if (text.size() > kShown)
        text = text.left(kShown) + QStringLiteral("…");
    return text;
}

} // namespace

// Where a broken download stands between its attempts.
struct TUpdaterElement::TResume {
    // Of the last reply that began the package anew: its strong ETag, else its Last-Modified
    // date; empty when it had neither (a retry then asks for the whole package).
    QByteArray Validator;
    bool Begun = false; // some byte of the package has arrived
};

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
    case usRefused:
        return QStringLiteral("対象外");
    }
    return QString();
}

QString PackageKeyRefusal(const QString& packageKey) {
    const QString key = packageKey.trimmed();
    if (key.isEmpty() || PackageSignature::ParsePublicKey(key.toStdString()))
        return QString();
    return QStringLiteral(
        "署名確認用の公開鍵（Setting.ini [Servers] PackageKey）が正しくありません");
}

QString TUpdaterElement::SelfUpdateFolder(const QString& tempPath) {
    return WithSlash(tempPath) + QStringLiteral("QXAutoUpdate/Files/");
}

TUpdaterElement::TUpdaterElement(TFileElement* fileElement, TSoftList* softList,
                                 TUTSetting* setting, const QString& dataFolder)
    : FID(fileElement->FID), FFileName(fileElement->FFileName), FSoftID(fileElement->FSoftID),
      FTempPath(setting->TempPath), FDataFolder(dataFolder), FFileElement(fileElement),
      FSoftList(softList), FProgress(
                               [](void* context) {
                                   auto* worker = static_cast<TUpdaterElement*>(context);
                                   if (!worker->FAbandoned && worker->OnStateChange)
                                       worker->OnStateChange(worker);
                               },
                               this) {
    const int index = softList->IndexOfID(fileElement->FSoftID);
    if (index >= 0) {
        FSoftElement = softList->Items(index);
        FInstallPath = FSoftElement->FInstallPath;
    }
    FURL = setting->Servers.DownloadServer + fileElement->FFileName;
    FPackageKey = setting->Servers.PackageKey.trimmed();
    if (const std::optional<PackageSignature::TPublicKey> key =
            PackageSignature::ParsePublicKey(FPackageKey.toStdString())) {
        FKey = std::make_unique<PackageSignature::TPublicKey>(*key);
        FDigest = std::make_unique<PackageSignature::TDigest>();
    }
    FReportURL = TRequestUrl(setting->Servers.UpdateServer +
                             QStringLiteral("/~zizudor/verup_access7/veruplogins.php3"))
                     .Add(QStringLiteral("xx"), setting->UserID)
                     .Add(QStringLiteral("yy"), DateTime::FormatDate(fileElement->FRegistDate))
                     .Add(QStringLiteral("zz"), QString::number(FID))
                     .Text();
    FStartEvent = std::make_unique<NamedEvent>(NamedEvent::Create(EventName("StartEvent", FID)));
    FAbortEvent = std::make_unique<NamedEvent>(NamedEvent::Create(EventName("AbortEvent", FID)));
}

TUpdaterElement::~TUpdaterElement() = default;

void TUpdaterElement::DoTerminate() {
    Notify(OnTerminate);
}

void TUpdaterElement::Notify(const TNotifyEvent& handler) {
    if (!handler)
        return;
    struct TCall {
        const TNotifyEvent& Handler;
        TUpdaterElement* Worker;
        void operator()() const {
            if (!Worker->FAbandoned)
                Handler(Worker);
        }
    } call{handler, this};
    TMainThreadCall::Run(call);
}

void TUpdaterElement::DoStateChange() {
    Notify(OnStateChange);
}

void TUpdaterElement::DoDownloaded() {
    Notify(OnDownloaded);
}

void TUpdaterElement::DoProgress() {
    if (OnStateChange)
        FProgress.Post();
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
    if (Terminated()) {
        FProgress.Flush(); // a queued progress notification still shows the download
        FState = usAborted;
        DoStateChange();
        return false;
    }
    if (pollMs == 0 ? AbortSignalSeen() : FAbortEvent->Wait(std::chrono::milliseconds(pollMs))) {
        FProgress.Flush();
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
    if (Refused()) {
        FMessage = FRefusal;
        FState = usRefused;
        DoStateChange();
        return;
    }
    FWorkFolder = FSelfUpdate ? SelfUpdateFolder(FTempPath)
                              : WithSlash(FTempPath) + QString::number(FID) + u'/';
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
    // With a broken key no package could pass its check: nothing is fetched.
    if (!FPackageKey.isEmpty() && !FKey) {
        FState = usError;
        FMessage = PackageKeyRefusal(FPackageKey) + QStringLiteral("\r\n") + FFileName;
        return false;
    }
    if (!IsPlainFileName(FFileName)) {
        FState = usError;
        FMessage =
            QStringLiteral("ダウンロードに失敗しました") + QStringLiteral("\r\n") + FFileName;
        return false;
    }
    const QString refusal = TempFolderRefusal(FTempPath);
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
    FArchivePath = FWorkFolder + FFileName;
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
        FMessage = FProxyRefused ? ProxyRefusedMessage()
                   : FTlsRefusal != TTlsRefusal::None
                       ? TlsRefusalMessage(FTlsRefusal)
                       : QStringLiteral("ダウンロードに失敗しました");
        return false;
    }
    if (!CheckSignature())
        return false;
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
        return MakeOwnFolder(LocalPath(WithSlash(FTempPath) + QStringLiteral("QXAutoUpdate/"))) ==
                   TFolderState::Ready &&
               MakeOwnFolder(LocalPath(FWorkFolder)) == TFolderState::Ready;
    std::string error;
    return MakeFreshFolder(LocalPath(FWorkFolder), error);
}

// A broken download (the connection reset or closed before the announced length, or no byte
// for the receive time-out) is taken up again once some byte of the package has arrived: up
// to kDownloadRetries times, each after RetryPause milliseconds, in which an abort ends the
// worker at once. A retry asks for the rest only, guarded by the validator of the whole reply
// it continues (If-Range), so a package changed on the server meanwhile comes again whole;
// without a validator the retry asks for the whole package. A retry that fails before its
// first byte counts too, so a server that is down for good is given up after the retries.
bool TUpdaterElement::ReceivePackage(std::FILE* stream) {
    TResume resume;
    for (int retry = 0;; ++retry) {
        const TAttempt attempt = ReceiveAttempt(stream, resume);
        if (attempt == TAttempt::Done)
            return true;
        if (attempt == TAttempt::Failed || !resume.Begun || retry == kDownloadRetries)
            return false;
        if (!PauseBeforeRetry())
            return false;
    }
}

bool TUpdaterElement::PauseBeforeRetry() {
    const auto end = Clock::now() + std::chrono::milliseconds(RetryPause);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return true;
        if (!CheckContinue(static_cast<int>(std::min<decltype(left)>(left, 100))))
            return false;
    }
}

// Streams one reply's body into the file piece by piece, one posted progress notification per
// piece, the received figure counting the whole package so far. Done when the package is complete;
// Broken when the transfer broke off and may be taken up again; Failed otherwise (the state
// tells an abort).
TUpdaterElement::TAttempt TUpdaterElement::ReceiveAttempt(std::FILE* stream, TResume& resume) {
    struct TTransfer {
        TUpdaterElement* Worker;
        std::FILE* Stream;
        CURL* Curl;
        Clock::time_point LastData;
        TResume* Resume;
        std::uint32_t Offset; // the range asked for starts here; 0: the whole package
        bool HaveLength = false;
        bool Aborted = false;
        bool WriteFailed = false;
        bool TimedOut = false;
        bool Refused = false; // no length, or not the range asked for: never taken up again
        // What a notification raised; it must not unwind through libcurl, so the transfer is
        // ended and it is raised again once libcurl has returned.
        std::exception_ptr Error = nullptr;

        // The headers have come: the reply either continues the package or starts it anew.
        bool Begin() {
            TUpdaterElement* w = Worker;
            curl_off_t length = -1;
            curl_easy_getinfo(Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            long status = 0;
            curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &status);
            // Only the package itself is written: an error page (a 404, a 500) is no package,
            // whatever its length, and must never be reported to the server as downloaded. A
            // 206 is the rest asked for, never an answer to a request for the whole package.
            if (length < 0 || !(status == 200 || (Offset > 0 && status == 206))) {
                Refused = true;
                return false;
            }
            HaveLength = true;
            if (status == 206) {
                // The rest exactly as asked, of the package the earlier reply announced;
                // anything else would be put together with bytes of another file.
                const curl_off_t rest = static_cast<curl_off_t>(w->FTotalSize) - Offset;
                if (length != rest ||
                    !IsRangeToTheEnd(HeaderValue(Curl, "Content-Range"), Offset, w->FTotalSize)) {
                    Refused = true;
                    return false;
                }
                return true;
            }
            // The whole package (also a server that ignores the range, or one whose package
            // has changed): written from the first byte over whatever came before.
            const bool anew = w->FReceived > 0;
            if (anew && (std::fflush(Stream) != 0 || ::ftruncate(::fileno(Stream), 0) != 0 ||
                         std::fseek(Stream, 0, SEEK_SET) != 0)) {
                WriteFailed = true;
                return false;
            }
            Resume->Validator = ValidatorOf(Curl);
            w->FTotalSize = static_cast<std::uint32_t>(length);
            w->FReceived = 0;
            if (w->FDigest)
                w->FDigest->Reset();
            // The figure goes back to zero: shown before any byte of the new reply counts, where
            // posted figures might only show it grown again.
            if (anew)
                w->DoStateChange();
            return true;
        }

        size_t Write(const char* data, size_t n) {
            TUpdaterElement* w = Worker;
            if (!HaveLength && !Begin())
                return CURL_WRITEFUNC_ERROR;
            // libcurl hands over what one socket read brought; it is written and reported
            // in pieces of kPieceSize, one progress notification each.
            for (size_t done = 0; done < n;) {
                const size_t piece = std::min(n - done, static_cast<size_t>(kPieceSize));
                if (!w->CheckContinue(0)) {
                    Aborted = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                if (std::fwrite(data + done, 1, piece, Stream) != piece) {
                    WriteFailed = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                // Hashed while it arrives, so the signature check needs no second pass.
                if (w->FDigest)
                    w->FDigest->Update(data + done, piece);
                done += piece;
                // Only this thread writes it; posted notifications read it.
                w->FReceived.store(w->FReceived.load(std::memory_order_relaxed) +
                                       static_cast<std::uint32_t>(piece),
                                   std::memory_order_relaxed);
                Resume->Begun = true;
                LastData = Clock::now();
                w->DoProgress();
            }
            return n;
        }

        int Progress() {
            if (Clock::now() - LastData > std::chrono::seconds(Worker->ReceiveTimeout)) {
                TimedOut = true;
                return 1;
            }
            return Worker->Terminated() || Worker->AbortSignalSeen() ? 1 : 0;
        }
    };

    if (!CheckContinue(0))
        return TAttempt::Failed;

    TCurlRequest request(FURL);
    CURL* curl = request.Handle();
    const std::uint32_t offset = resume.Validator.isEmpty() ? 0 : Received();
    TTransfer transfer{this, stream, curl, Clock::now(), &resume, offset};
    const QByteArray range = QByteArray::number(offset) + '-';
    if (offset > 0) {
        curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
        request.AddHeader(("If-Range: " + resume.Validator).constData());
    }
    // Package downloads name themselves without the blank of the text requests.
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "QXUpdateToolAgent");
    // The announced length must be the length of the bytes written.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadSize));
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t count, void* target) -> size_t {
            auto* t = static_cast<TTransfer*>(target);
            try {
                return t->Write(data, size * count);
            } catch (...) {
                t->Error = std::current_exception();
                return CURL_WRITEFUNC_ERROR;
            }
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
            try {
                return t->Progress();
            } catch (...) {
                t->Error = std::current_exception();
                return 1;
            }
        });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    // From here on the state may change: the progress notifications are all shown first.
    try {
        FProgress.Flush();
    } catch (...) {
        if (!transfer.Error)
            transfer.Error = std::current_exception();
    }
    if (transfer.Error)
        std::rethrow_exception(transfer.Error);
    // The proxy's own page, whatever its length, is not the package.
    FProxyRefused = request.ProxyRefused();
    if (FProxyRefused)
        return TAttempt::Failed;
    // A certificate does not mend in the pause before a retry.
    FTlsRefusal = request.TlsRefusal(result);
    if (FTlsRefusal != TTlsRefusal::None)
        return TAttempt::Failed;
    if (transfer.Aborted)
        return TAttempt::Failed;
    if (result == CURLE_ABORTED_BY_CALLBACK && !transfer.TimedOut) {
        FNextAbortLook = {}; // the progress function has just seen the signal: look again now
        CheckContinue(0);
        return TAttempt::Failed;
    }
    if (transfer.WriteFailed || transfer.Refused)
        return TAttempt::Failed;
    if (result != CURLE_OK)
        return TAttempt::Broken;
    // An empty body never reaches the write function.
    if (!transfer.HaveLength && !transfer.Begin())
        return TAttempt::Failed;
    // A body that ends before its announced length is a cut package, not a download.
    if (FReceived != FTotalSize)
        return TAttempt::Broken;
    if (!CheckContinue(0))
        return TAttempt::Failed;
    DoStateChange();
    return TAttempt::Done;
}

// With the maker's key configured, a package is taken only with a valid signature: fetched as
// "<package>.minisig" from the package's own address and checked over the bytes on disk before
// anything is unpacked. A valid signature must also name this entry in its trusted comment, or
// any other package the maker ever signed could be served in this one's place. A package
// refused is deleted at once; the worker ends in the error state.
bool TUpdaterElement::CheckSignature() {
    using PackageSignature::TVerdict;
    // No key configured (a broken one has ended the worker before the download).
    if (!FKey)
        return true;
    QString failure;
    QByteArray signature;
    std::string comment;
    if (!FetchSignature(signature)) {
        if (FState == usAborted) {
            QFile::remove(FArchivePath);
            return false;
        }
        failure = QStringLiteral("パッケージの署名ファイルが取得できません");
    } else {
        switch (PackageSignature::VerifyFile(
            LocalPath(FArchivePath),
            std::string_view(signature.constData(), static_cast<size_t>(signature.size())), *FKey,
            FDigest.get(), &comment)) {
        case TVerdict::Good: {
            const std::string expected =
                PackageSignature::EntryComment(FFileName.toStdString(), FID, FSoftID);
            if (comment == expected)
                return true;
            failure = QStringLiteral("パッケージの署名が別の更新のものです。"
                                     "別のパッケージに差し替えられたおそれがあるため、"
                                     "更新を中止しました") +
                      QStringLiteral("\r\nこの更新の署名に必要な内容：") + ShownComment(expected) +
                      QStringLiteral("\r\n届いた署名の内容：") + ShownComment(comment);
            break;
        }
        case TVerdict::BadKey:
        case TVerdict::Malformed:
            failure = QStringLiteral("パッケージの署名ファイルの形式が正しくありません");
            break;
        case TVerdict::OtherKey:
            failure = QStringLiteral("パッケージの署名がメーカーの鍵で作られていません");
            break;
        case TVerdict::BadSignature:
        case TVerdict::BadComment:
            failure = QStringLiteral("パッケージの署名が一致しません。改ざんまたは破損のおそれ"
                                     "があるため、更新を中止しました");
            break;
        }
    }
    QFile::remove(FArchivePath);
    FState = usError;
    FMessage = failure + QStringLiteral("\r\n") + FFileName;
    return false;
}

// The signature file, under the package's time-outs and never larger than a signature can be.
// False when it could not be fetched whole with status 200, or the run was aborted (the state
// then says so).
bool TUpdaterElement::FetchSignature(QByteArray& signature) {
    struct TReply {
        TUpdaterElement* Worker;
        QByteArray* Body;
        Clock::time_point LastData;
        bool TimedOut = false;
    } reply{this, &signature, Clock::now()};

    TCurlRequest request(FURL + QStringLiteral(".minisig"));
    CURL* curl = request.Handle();
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "QXUpdateToolAgent");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* target) {
            auto* r = static_cast<TReply*>(target);
            const size_t n = size * count;
            if (n > PackageSignature::kSignatureLimit - static_cast<size_t>(r->Body->size()))
                return static_cast<size_t>(CURL_WRITEFUNC_ERROR);
            r->Body->append(data, static_cast<qsizetype>(n));
            r->LastData = Clock::now();
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION,
        +[](void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            auto* r = static_cast<TReply*>(target);
            if (Clock::now() - r->LastData > std::chrono::seconds(r->Worker->ReceiveTimeout)) {
                r->TimedOut = true;
                return 1;
            }
            return r->Worker->Terminated() || r->Worker->AbortSignalSeen() ? 1 : 0;
        });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &reply);

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_ABORTED_BY_CALLBACK && !reply.TimedOut) {
        FNextAbortLook = {};
        if (!CheckContinue(0))
            return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return result == CURLE_OK && status == 200;
}

bool TUpdaterElement::ReportDownload() {
    QStringList reply;
    return TInetAccess().FetchLines(FReportURL, reply);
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
    // All or nothing: a copy that fails part way puts the old files back and is reported like
    // a failed shell operation, so nothing is recorded. What a killed run left in the product
    // folder is settled first; a journal of it that cannot be trusted stops every update of
    // the product until the user has looked at it, so the message names it and why.
    std::string error;
    TReplacementReport report;
    const bool copied =
        ReplaceFolderContents(LocalPath(FWorkFolder), LocalPath(FInstallPath), error, &report);
    if (!report.Hazard.empty())
        std::fprintf(stderr, "QXSupportTool: %s\n", report.Hazard.c_str());
    if (!copied && !report.RefusedJournal.empty()) {
        FMessage = RefusedJournalMessage(report);
        return false;
    }
    if (!copied) {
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
        // An abort ends the wait; the program itself is left to finish its database.
        RunCommandLineServingEvents(program, QString(), [this] {
            return !Terminated() && !FAbortEvent->Wait(std::chrono::milliseconds(0));
        });
        return CheckContinue();
    }
    const TUserMessage message{QStringLiteral("シンボルupdateが実行できません！\r\n") + program,
                               QStringLiteral("エラー発生")};
    auto tell = [this, &message] {
        if (!FAbandoned)
            TellUser(OnUserMessage, message);
    };
    TMainThreadCall::Run(tell);
    return false;
}

bool TUpdaterElement::RecordHistory() {
    // The product and the entry belong to the lists the windows show: they change on the
    // main thread, like everything else the windows read.
    QString line;
    auto record = [this, &line] {
        if (FAbandoned)
            return;
        if (FSoftElement && FSoftElement->FLastHistoryNo < FID)
            FSoftElement->FLastHistoryNo = FID;
        FFileElement->FApplied = true;
        FFileElement->FUpdateDate = DateTime::Now();
        if (FSoftElement && !(FSoftElement->FLastHistoryDate >= FFileElement->FUpdateDate))
            FSoftElement->FLastHistoryDate = FFileElement->FUpdateDate;
        line = FFileElement->ToText();
    };
    TMainThreadCall::Run(record);
    if (line.isEmpty())
        return false;
    // The history line first, then at once the product's new last number: a process that dies
    // in between leaves a line recorded after the list's last date, which the next start
    // replays on the list (TUpdateHistory::Reconcile). Never the number without its line, nor
    // the line left unknown to the list until the tool closes: either way the package would be
    // offered, applied and recorded again.
    TFileList::AppendToFile(FDataFolder, line);
    auto save = [this] {
        if (!FAbandoned)
            FSoftList->SaveToFile(FDataFolder);
    };
    TMainThreadCall::Run(save);
    return CheckContinue();
}
