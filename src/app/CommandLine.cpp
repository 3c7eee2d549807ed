#include "app/CommandLine.h"

#include "app/PendingTable.h"
#include "app/Update.h"
#include "app/VisibleText.h"
#include "common/ApplicationTitle.h"
#include "common/Convert.h"
#include "common/TempFolder.h"
#include "common/UserMessage.h"
#include "inventory/SoftList.h"
#include "platform/NamedMutex.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/Updater.h"
#include "update/UpdaterList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTranslator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

namespace CommandLine {
namespace {

const QString& kVersionText = kApplicationTitle;
const QString& kTitle = kApplicationTitle;
const QString kToolName = QStringLiteral("QXアップデート＆サポートツール");
// The tool's own product on the update server.
constexpr int kOwnSoftID = 1063;
const QString kListRefused = QStringLiteral("IDまたはPASSが違うようです。ご確認ください");
const QString kVersionRefused = QStringLiteral(
    "ユーザーＩＤ／パスワードが違います。\r\n設定を確認して起動しなおしてください。");

// Qt's own options, which the window's application object takes (with one dash or two).
const char* const kQtOptions[] = {"platform",
                                  "platformpluginpath",
                                  "platformtheme",
                                  "plugin",
                                  "qwindowgeometry",
                                  "qwindowicon",
                                  "qwindowtitle",
                                  "reverse",
                                  "session",
                                  "style",
                                  "stylesheet",
                                  "widgetcount",
                                  "display",
                                  "geometry",
                                  "name",
                                  "title",
                                  "visual",
                                  "qmljsdebugger"};

const QString kExitCodes =
    QStringLiteral("終了コード:\n"
                   "   0  保留中のアップデートなし (--check) / すべて反映 (--update)\n"
                   "   2  オプションの誤り\n"
                   "   3  ディスプレイがないためウィンドウを開けない（オプションなし）\n"
                   "  10  保留中のアップデートあり (--check)\n"
                   "  20  ユーザーIDまたはパスワードが拒否された\n"
                   "  21  サーバー（またはプロキシ）に接続できない\n"
                   "  22  一時フォルダが安全でないため使用できない\n"
                   "  23  当社製品が起動中のため実行しない (--update)\n"
                   "  24  署名確認用の公開鍵が正しくないため実行しない (--update)\n"
                   "  25  サーバーのアップデート一覧に読み取れない行がある\n"
                   "  30  失敗したパッケージがある (--update)\n"
                   "  31  SIGINT/SIGTERM で中止した (--update)\n"
                   "  40  ウィンドウまたは別のコマンドライン実行が起動中\n"
                   "  41  Setting.ini を保存できなかった\n"
                   "  50  予期しないエラーで終了した\n");

// Written by the signal handler, read by the event loop.
int gSignalPipe[2] = {-1, -1};
volatile std::sig_atomic_t gSignalled = 0;

void HandleSignal(int signal) {
    gSignalled = signal;
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

// SIGINT and SIGTERM abort the run from the event loop (a self-pipe): the handler itself only
// writes a byte.
class TSignalWatch {
public:
    TSignalWatch() {
        if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = HandleSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &FOldInt);
        ::sigaction(SIGTERM, &action, &FOldTerm);
    }
    ~TSignalWatch() {
        ::sigaction(SIGINT, &FOldInt, nullptr);
        ::sigaction(SIGTERM, &FOldTerm, nullptr);
        FNotifier.reset();
        for (int& fd : gSignalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

    template <typename F> void OnSignal(F handler) {
        if (gSignalPipe[0] < 0)
            return;
        FNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [handler] {
            char bytes[16];
            while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
            }
            handler();
        });
    }
    // The handler refers to the run's objects: it goes before they do.
    void StopWatching() { FNotifier.reset(); }
    static bool Signalled() { return gSignalled != 0; }

private:
    struct sigaction FOldInt {};
    struct sigaction FOldTerm {};
    std::unique_ptr<QSocketNotifier> FNotifier;
};

QString OneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Everything on stderr goes through here: whatever a server put into the text is shown, never
// acted on by the terminal.
void Err(const QString& line) {
    const QByteArray bytes = VisibleLines(line).toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// What the window would show in a box: "[caption] text" on stderr.
void Say(const QString& text, const QString& caption = kTitle) {
    Err(u'[' + caption + QStringLiteral("] ") + OneLine(text));
}

void Out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// The tool's lock: the command-line mark first, then the window's mutex, so that a window that
// finds the mutex taken also finds the mark.
class TRunLock {
public:
    TRunLock() : FMark(kCommandLineMutexName), FTool(kToolMutexName) {}
    bool Held() const { return FMark.Held() && FTool.Held(); }
    bool ByCommandLine() const { return !FMark.Held(); }

private:
    NamedMutex FMark;
    NamedMutex FTool;
};

// The requests of the window before a run, in its order: the tool's own update (start-up), the
// account check, the product list with detection, the update list.
class TSession {
public:
    explicit TSession(TUpdate& update) : FUpdate(update) {}

    // ecOK when the update list is in FileList; otherwise the code, the reason said. A line of
    // an update list that cannot be read ends the request with its error, as in the window;
    // nothing of that list is shown or run.
    int Prepare() {
        try {
            return PrepareLists();
        } catch (const EConvertError& e) {
            Say(e.Message());
            return ecBadListLine;
        }
    }

    const std::vector<TEntryRow>& OwnRows() const { return FOwnRows; }

private:
    int PrepareLists() {
        TUTSetting& setting = *FUpdate.Setting;
        const QString refusal = TempFolderRefusal(setting.TempPath);
        if (!refusal.isEmpty()) {
            Say(refusal);
            return ecTempFolderRefused;
        }
        if (FUpdate.CheckNewVersion(kOwnSoftID, setting.UpdateID)) {
            FOwnRows = PendingRows(*FUpdate.FileList, *FUpdate.SoftList, kToolName);
        } else if (!FUpdate.Message.isEmpty() && FUpdate.Message != kVersionRefused) {
            // Unknown is not "no update of the tool": the request failed. A refused account is
            // told by the account check that follows.
            Say(FUpdate.Message);
            return ecUnreachable;
        }
        FUpdate.FileList->Clear();
        if (!setting.CheckAccount()) {
            if (setting.AccountCheck == acUnreachable) {
                Say(setting.AccountMessage, QStringLiteral("回線を確認してください"));
                return ecUnreachable;
            }
            Say(kListRefused);
            return ecAccountRefused;
        }
        Err(QStringLiteral("製品を確認しています…"));
        if (!FUpdate.RefreshSoftList({})) {
            Say(FUpdate.Message);
            return ecUnreachable;
        }
        Err(QStringLiteral("アップデート一覧を取得しています…"));
        if (!FUpdate.GetFileList()) {
            Say(FUpdate.Message);
            return FUpdate.Message == kListRefused ? ecAccountRefused : ecUnreachable;
        }
        FUpdate.FileList->Sort(skID, true);
        return ecOK;
    }

    TUpdate& FUpdate;
    std::vector<TEntryRow> FOwnRows;
};

int Check(TUpdate& update, bool json) {
    TSession session(update);
    const int prepared = session.Prepare();
    if (prepared != ecOK)
        return prepared;
    const std::vector<TEntryRow> rows = PendingRows(*update.FileList, *update.SoftList);
    if (json) {
        QJsonObject document{
            {QStringLiteral("pending"), JsonRows(rows)},
            {QStringLiteral("pendingCount"), static_cast<int>(rows.size())},
            // The total as the table shows it: the sum of the sizes carries a binary remainder.
            {QStringLiteral("pendingSizeMB"),
             Convert::FloatToStr(update.FileList->PendingSize()).toDouble()},
            {QStringLiteral("selfUpdate"), JsonRows(session.OwnRows())},
        };
        Out(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
    } else {
        QString text = QStringLiteral("番号\t製品\tタイトル\t日付\tサイズ(MB)\n") + TableRows(rows);
        text += QStringLiteral("保留中のアップデート: %1個 (%2MB)\n")
                    .arg(rows.size())
                    .arg(Convert::FloatToStr(update.FileList->PendingSize()));
        if (!session.OwnRows().empty())
            text += QStringLiteral("\nツール自身の更新（ウィンドウから適用します）:\n") +
                    TableRows(session.OwnRows());
        Out(text);
    }
    return rows.empty() ? ecOK : ecPending;
}

// Progress of a run on stderr: a line per state change of a package, or, on a terminal, one
// bar redrawn in place.
class TRunProgress {
public:
    TRunProgress(const TFileList& list, int pending)
        : FList(list), FPending(pending), FTerminal(::isatty(STDERR_FILENO) == 1) {
        FSinceDraw.start();
    }

    void StateChanged(TUpdaterElement* worker) {
        const TUpdaterState state = worker->State();
        auto [it, added] = FStates.try_emplace(worker->ID(), state);
        const bool changed = added || it->second != state;
        it->second = state;
        if (state == usDownloading)
            FReceived[worker->ID()] = worker->Received();
        if (!FTerminal) {
            if (changed)
                Err(QStringLiteral("%1 %2 %3")
                        .arg(worker->ID())
                        .arg(UpdaterStateCaption(state), Title(worker->ID())));
            return;
        }
        if (changed || FSinceDraw.elapsed() >= 100)
            DrawBar(worker->ID());
    }

    // A message or the summary: the bar's line is ended first.
    void EndBar() {
        if (FTerminal && FBarShown)
            std::fputs("\n", stderr);
        FBarShown = false;
    }

private:
    QString Title(int id) const {
        const int i = FList.IndexOfID(id);
        if (i < 0)
            return QString();
        QString title = FList.Items(i)->FTitle;
        return title.replace(QStringLiteral("<br>"), QStringLiteral(" "));
    }

    void DrawBar(int id) {
        FSinceDraw.restart();
        int done = 0;
        for (const auto& [number, state] : FStates)
            done +=
                state == usFinished || state == usError || state == usAborted || state == usRefused
                    ? 1
                    : 0;
        quint64 received = 0;
        for (const auto& [number, bytes] : FReceived)
            received += bytes;
        constexpr int kWidth = 30;
        const int filled = FPending > 0 ? kWidth * done / FPending : kWidth;
        const QString bar = QString(filled, u'#') + QString(kWidth - filled, u'.');
        const QString line = QStringLiteral("\r[%1] %2/%3  %4KB  %5 %6\x1b[K")
                                 .arg(bar)
                                 .arg(done)
                                 .arg(FPending)
                                 .arg(received / 1000)
                                 .arg(id)
                                 .arg(UpdaterStateCaption(FStates[id]));
        const QByteArray bytes = line.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
        FBarShown = true;
    }

    const TFileList& FList;
    const int FPending;
    const bool FTerminal;
    bool FBarShown = false;
    QElapsedTimer FSinceDraw;
    std::map<int, TUpdaterState> FStates;
    std::map<int, quint64> FReceived;
};

int Update(TUpdate& update, TSignalWatch& signals) {
    // A broken package key would fail every package after its download: refused before any
    // request.
    if (!update.UpdaterList->CheckPackageKey()) {
        Say(update.UpdaterList->Message());
        return ecPackageKeyBroken;
    }
    TSession session(update);
    const int prepared = session.Prepare();
    if (prepared != ecOK)
        return prepared;
    if (!session.OwnRows().empty())
        Err(QStringLiteral("ツール自身の更新（%1）があります。コマンドラインでは適用しません。"
                           "ウィンドウから起動して更新してください。")
                .arg(session.OwnRows().front().Title));
    const int pending = update.FileList->PendingCount();
    if (pending == 0) {
        Err(QStringLiteral("アップデート項目はありません。システムは最新になっています。"));
        return ecOK;
    }
    if (TSignalWatch::Signalled()) {
        Say(QStringLiteral("アップデートを中止しました。"), QStringLiteral("中止しました"));
        return ecAborted;
    }
    Err(QStringLiteral("%1個のアップデートを実行します (%2MB)")
            .arg(pending)
            .arg(Convert::FloatToStr(update.FileList->PendingSize())));

    TRunProgress progress(*update.FileList, pending);
    bool aborting = false;
    update.UpdaterList->OnStateChange = [&progress](TUpdaterElement* w) {
        progress.StateChanged(w);
    };
    update.UpdaterList->OnUserMessage = [&progress](const TUserMessage& message) {
        progress.EndBar();
        Say(message.Text, message.Caption);
    };
    update.OnUpdateFinished = [](TUpdate*) { QCoreApplication::exit(0); };
    signals.OnSignal([&update, &aborting, &progress] {
        if (aborting || !update.IsUpdating())
            return;
        aborting = true;
        progress.EndBar();
        Err(QStringLiteral("停止しています。少々お待ちください"));
        update.AbortUpdate();
    });
    // The listeners refer to this function's objects: they go before them, however it ends.
    const auto Detach = [&signals, &update] {
        signals.StopWatching();
        update.UpdaterList->OnStateChange = nullptr;
        update.UpdaterList->OnUserMessage = nullptr;
        update.OnUpdateFinished = nullptr;
    };
    auto detach = qScopeGuard(Detach);
    if (!update.StartUpdateRun()) {
        Say(update.Message);
        return ecProductRunning;
    }
    // A signal that came while the run was being built is served by the loop at once.
    if (update.IsUpdating())
        QCoreApplication::exec();
    detach.dismiss();
    Detach();
    progress.EndBar();

    const TUpdaterList::TRunResult& run = update.UpdaterList->LastRun();
    if (aborting)
        Say(QStringLiteral("アップデートを中止しました。"), QStringLiteral("中止しました"));
    const int skipped = qMax(0, pending - run.Applied - run.Failed - run.Aborted - run.Refused);
    QString summary = QStringLiteral("結果: 反映 %1件、失敗 %2件、中止 %3件、未実行 %4件")
                          .arg(run.Applied)
                          .arg(run.Failed)
                          .arg(run.Aborted)
                          .arg(skipped);
    if (run.Refused > 0)
        summary += QStringLiteral("、対象外 %1件").arg(run.Refused);
    Err(summary);
    if (aborting)
        return ecAborted;
    if (run.Failed > 0 || run.Aborted > 0 || run.Applied < pending)
        return ecPackagesFailed;
    return ecOK;
}

} // namespace

bool Wanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-?") == 0 ||
            std::strcmp(arg, "-v") == 0)
            return true;
        if (std::strncmp(arg, "--", 2) != 0)
            continue;
        std::string name(arg + 2);
        name = name.substr(0, name.find('='));
        bool qt = false;
        for (const char* option : kQtOptions)
            qt = qt || name == option;
        if (!qt)
            return true;
    }
    return false;
}

bool DisplayMissing(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return false;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 ||
            std::strncmp(argv[i], "--platform=", 11) == 0)
            return false;
    return true;
}

int RefuseWindow() {
    Err(QStringLiteral("ディスプレイがないため、ウィンドウを開けません。--check と --update は"
                       "ディスプレイなしで実行できます（--help で使い方を表示します）。"));
    return ecNoDisplay;
}

namespace {

// The last resort's one line: the error's text, if it has one, on the same line.
int Unexpected(QString text) {
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    Err(text.trimmed().isEmpty()
            ? QStringLiteral("予期しないエラーのため終了しました。")
            : QStringLiteral("予期しないエラーのため終了しました: %1").arg(text.trimmed()));
    return ecUnexpected;
}

// An exception where none can be caught (a worker thread, a destructor): the same line and
// code, not an abort with nothing said.
[[noreturn]] void Terminate() {
    QString text;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
    }
    std::_Exit(Unexpected(text));
}

int RunCommand(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qxsupporttool"));
    QCoreApplication::setApplicationVersion(kVersionText);
    // The parser's own texts (usage, its options, its errors) in Japanese like ours, whatever
    // the session's language is, as the window does for Qt's texts.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("%1\n\nオプションなしで起動するとウィンドウを開きます。\n"
                       "--check と --update はウィンドウなしで動きます（ディスプレイ不要）。\n"
                       "ダイアログに出るはずの文は標準エラーに出し、既定のボタンで答えます。\n\n%2")
            .arg(kVersionText, kExitCodes));
    // Qt's own help option is described in English only.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("この使い方を表示します。"));
    const QCommandLineOption helpAll(QStringLiteral("help-all"),
                                     QStringLiteral("この使い方を表示します（--help と同じ）。"));
    parser.addOptions({help, helpAll});
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("アカウントを確認し、製品を検出して、保留中のアップデートを一覧します"
                       "（ツール自身の更新は別に示します）。"));
    const QCommandLineOption update(
        QStringLiteral("update"),
        QStringLiteral("保留中のアップデートをすべて、ウィンドウの実行と同じ順序で実行します。"
                       "ツール自身の更新は適用しません。"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("--check の一覧を JSON で出力します。"));
    parser.addOptions({check, update, json});

    if (!parser.parse(QCoreApplication::arguments())) {
        Err(parser.errorText());
        Err(QStringLiteral("--help で使い方を表示します。"));
        return ecUsage;
    }
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        Out(parser.helpText());
        return ecOK;
    }
    if (parser.isSet(version)) {
        Out(kVersionText + u'\n');
        return ecOK;
    }
    if (!parser.positionalArguments().isEmpty() || parser.isSet(check) == parser.isSet(update) ||
        (parser.isSet(json) && !parser.isSet(check))) {
        Err(QStringLiteral("--check か --update のどちらか一つを指定してください"
                           "（--json は --check と共に）。--help で使い方を表示します。"));
        return ecUsage;
    }

    TRunLock lock;
    if (!lock.Held()) {
        Say(lock.ByCommandLine()
                ? QStringLiteral("コマンドラインのアップデートが既に実行中です。")
                : QStringLiteral("QXアップデート＆サポートツールは既に起動しています。\n"
                                 "ウィンドウを閉じてから実行してください。"),
            QStringLiteral("起動チェック"));
        return ecLockHeld;
    }
    int code;
    bool saved = true;
    {
        // Only a run is aborted by a signal; a check ends at once as any program does.
        std::optional<TSignalWatch> signals;
        if (parser.isSet(update))
            signals.emplace();
        TUpdate manager;
        manager.OnSaveError = [&saved](const QString& error) {
            saved = false;
            Say(error);
        };
        code = signals ? Update(manager, *signals) : Check(manager, parser.isSet(json));
        // The manager's end writes "Setting.ini" and "SoftList.dat", as the window's does.
    }
    if (code == ecOK && !saved)
        return ecSettingsNotSaved;
    return code;
}

} // namespace

int Run(int argc, char** argv) {
    std::set_terminate(Terminate);
    try {
        return RunCommand(argc, argv);
    } catch (const std::exception& e) {
        return Unexpected(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return Unexpected({});
    }
}

} // namespace CommandLine
