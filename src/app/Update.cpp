#include "app/Update.h"

#include "common/DateTime.h"
#include "common/FilePath.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"
#include "common/RequestUrl.h"
#include "inventory/SoftList.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/FileListReply.h"
#include "update/UpdateHistory.h"
#include "update/UpdaterList.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace {

const QString kNoConnection = QStringLiteral(
    "インターネットに接続できませんでした。\r\n接続を確認して起動しなおしてください。");
const QString kListRefused = QStringLiteral("IDまたはPASSが違うようです。ご確認ください");
const QString kVersionRefused = QStringLiteral(
    "ユーザーＩＤ／パスワードが違います。\r\n設定を確認して起動しなおしてください。");

const QString kFileListPath = QStringLiteral("/~zizudor/verup_access7/filelist.php3");

constexpr int kDoNotUpdate = 1; // TSoftElement::FUpdateMode "更新しない"

#ifdef Q_OS_WIN
const QString kExecutableSuffix = QStringLiteral(".exe");
#else
const QString kExecutableSuffix;
#endif

QString ProgramFolderText() {
    return FromLocalPath(Paths::ProgramFolder());
}

QString ProductKey(int n) {
    return QStringLiteral("a_[%1]").arg(n);
}

} // namespace

TUpdate::TUpdate()
    : Setting(std::make_unique<TUTSetting>()), SoftList(std::make_unique<TSoftList>()),
      FileList(std::make_unique<TFileList>()),
      UpdaterList(std::make_unique<TUpdaterList>(FileList.get(), SoftList.get(), Setting.get(),
                                                 ProgramFolderText())),
      FProgramFolder(ProgramFolderText()) {
    Setting->LoadFromFile();
    SoftList->LoadFromFile(FProgramFolder);
    ReplayHistory();
    UpdaterList->OnComplete = [this](TUpdaterList*) { DoUpdateFinished(); };
}

TUpdate::~TUpdate() {
    // The workers of a run write into the lists and the settings: they end before anything is
    // saved or freed. The window that showed their progress is gone by now.
    UpdaterList->OnStateChange = nullptr;
    UpdaterList->OnComplete = nullptr;
    UpdaterList->AbortAndWait();
    SaveSetting();
    SoftList->SaveToFile(FProgramFolder);
}

// A run that died between a history line and the software list's save left the line unknown
// to the list: without it the package would be offered and applied again. A product first
// recorded in such a run may be missing from the saved list altogether, so this runs again
// once the server's catalogue has been merged.
void TUpdate::ReplayHistory() {
    if (TUpdateHistory(FProgramFolder).Reconcile(*SoftList))
        SoftList->SaveToFile(FProgramFolder);
}

bool TUpdate::SaveSetting() {
    try {
        if (Setting->SaveToFile())
            return true;
        if (OnSaveError)
            OnSaveError(Setting->Message);
    } catch (const std::exception& e) {
        if (OnSaveError)
            OnSaveError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// The update-list address up to the product keys.
TRequestUrl TUpdate::FileListRequest() const {
    TRequestUrl address(Setting->Servers.UpdateServer + kFileListPath);
    address.Add(QStringLiteral("mode"), QString::number(Setting->UpdateLevel))
        .Add(QStringLiteral("abc"), Setting->UserID)
        .Add(QStringLiteral("def"), Setting->UserPW);
    return address;
}

bool TUpdate::FetchReply(const QString& address, QString& text,
                         const std::function<void(const std::function<void()>&)>& run) {
    Message.clear();
    TInetAccess inet;
    bool fetched = false;
    const auto request = [&] { fetched = inet.FetchText(address, text); };
    if (run)
        run(request);
    else
        request();
    if (!fetched) {
        Message = inet.FailureMessage(kNoConnection);
        return false;
    }
    // An error page, or an empty body, is no list: the server did not answer the request, which
    // must not read as "nothing pending". Any other text has at least one line, the verdict.
    if (!inet.AnsweredOK() || text.isEmpty()) {
        Message = kNoConnection;
        return false;
    }
    return true;
}

QString TUpdate::FileListAddress() const {
    TRequestUrl address = FileListRequest();
    int n = 0;
    for (int i = 0; i < SoftList->Count(); ++i) {
        const TSoftElement& product = *SoftList->Items(i);
        if (!product.FFound || product.FUpdateMode == kDoNotUpdate)
            continue;
        address.Add(ProductKey(n++), QStringLiteral("%1-%2-%3")
                                         .arg(product.FSoftID)
                                         .arg(product.FLastHistoryNo)
                                         .arg(DateTime::FormatDateTime(product.FLastHistoryDate)));
    }
    return address.Text();
}

bool TUpdate::GetFileList() {
    QString text;
    if (!FetchReply(FileListAddress(), text, RunListRequest))
        return false;
    const QList<QStringView> lines = RecordLine::SplitLineViews(text);
    const bool accepted = FileListReply::Verdict(lines[0]);
    FileList->Clear();
    FileListReply::ReadEntries(lines, *FileList);
    if (!accepted) {
        Message = kListRefused;
        return false;
    }
    Setting->LoginAccepted();
    return true;
}

bool TUpdate::CheckNewVersion(int softID, int lastID) {
    TRequestUrl address = FileListRequest();
    address.Add(ProductKey(0), QStringLiteral("%1-%2").arg(softID).arg(lastID));

    QString text;
    if (!FetchReply(address.Text(), text))
        return false;
    const QList<QStringView> lines = RecordLine::SplitLineViews(text);
    if (!FileListReply::Verdict(lines[0])) {
        Message = kVersionRefused;
        return false;
    }
    FileList->Clear();
    FileListReply::ReadEntries(lines, *FileList);
    return FileList->Count() > 0;
}

bool TUpdate::IsUpdating() const {
    return UpdaterList->Active();
}

void TUpdate::AbortUpdate() {
    UpdaterList->Abort();
}

void TUpdate::DoUpdateFinished() {
    if (OnUpdateFinished)
        OnUpdateFinished(this);
}

bool TUpdate::RefreshSoftList(const TSoftListProgress& progress) {
    const auto step = [&progress](TSoftListProgress::TStep which,
                                  TSoftListProgress::TStepState state) {
        if (progress.OnStep)
            progress.OnStep(which, state);
    };
    step(TSoftListProgress::Fetch, TSoftListProgress::Working);
    const bool fetched = SoftList->RequestFromServer(Setting->UserID, Setting->UserPW,
                                                     Setting->Servers.UpdateServer);
    Message = SoftList->Message();
    // Products the merge added know nothing of the history yet (merged also on a refusal).
    ReplayHistory();
    if (SoftList->LoginAccepted())
        Setting->LoginAccepted();
    if (!fetched) {
        step(TSoftListProgress::Fetch, TSoftListProgress::Failed);
        return false;
    }
    step(TSoftListProgress::Fetch, TSoftListProgress::Done);
    step(TSoftListProgress::Detect, TSoftListProgress::Working);
    const int count = SoftList->Count();
    for (int i = 0; i < count; ++i) {
        if (progress.OnDetect)
            progress.OnDetect(i, count);
        SoftList->Items(i)->DetectInstall();
    }
    step(TSoftListProgress::Detect, TSoftListProgress::Done);
    return true;
}

bool TUpdate::StartUpdateRun(const std::function<void()>& sorted) {
    Message.clear();
    if (!UpdaterList->CheckPackageKey() || !UpdaterList->CheckRunningProducts()) {
        Message = UpdaterList->Message();
        return false;
    }
    FileList->Sort(skApplyOrder, true);
    if (sorted)
        sorted();
    UpdaterList->BuildWorkers();
    UpdaterList->Start();
    return true;
}

TUpdate::TSingleThreadGuard::TSingleThreadGuard(TUTSetting& setting)
    : FSetting(setting), FThreads(setting.ThreadNUM) {
    FSetting.ThreadNUM = 1;
}

TUpdate::TSingleThreadGuard::~TSingleThreadGuard() {
    FSetting.ThreadNUM = FThreads;
}

TUpdate::TSingleThreadGuard TUpdate::PrepareSelfUpdate() {
    return TSingleThreadGuard(*Setting);
}

QString TUpdate::CompanionPath() {
    return WithSlash(ProgramFolderText()) + QStringLiteral("AutoUpdate") + kExecutableSuffix;
}

bool TUpdate::StartCompanion() {
    const QString companion = CompanionPath();
    // Spawned, not forked: the browser's and the finished run's threads may hold locks (the
    // allocator's among them) that a forked copy of this process would wait for for ever
    // before it could start the program.
    return QFileInfo(companion).isFile() &&
           StartDetached(LocalPath(companion), LocalPath(QDir::currentPath()));
}
