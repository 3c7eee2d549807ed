#include "maintenance/AutoUpdate.h"

#include "common/ApplicationTitle.h"
#include "common/Cp932.h"
#include "common/FilePath.h"
#include "common/TempFolder.h"
#include "common/TextFile.h"
#include "common/UserMessage.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "settings/UTSetting.h"
#include "update/UpdaterList.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

TAutoUpdate::TAutoUpdate() : FTempPath(GetTempFolder()) {}

// A control folder that cannot be used: the reason why, or that it cannot be made.
void TAutoUpdate::ReportControlFolder(const QString& refusal) const {
    TellUser(OnUserMessage,
             {!refusal.isEmpty() ? refusal
                                 : QStringLiteral("テンポラリが作成できません。\r\n"
                                                  "ユーザー権限などのアクセス権限をお確かめの上、"
                                                  "最初からやり直してください"),
              QStringLiteral("フォルダが作成できません")});
}

QString TAutoUpdate::GetTempFolder() {
    return WithSlash(FromLocalPath(Paths::TempFolder()));
}

QString TAutoUpdate::ControlFolder() const {
    return WithSlash(FTempPath) + QStringLiteral("QXAutoUpdate/");
}

void TAutoUpdate::DiscardControlFile() const {
    ::unlink(LocalPath(ControlFolder() + QStringLiteral("ctrl.dat")).c_str());
}

bool TAutoUpdate::ClearControlFolder() {
    const QString refusal = TempFolderRefusal(FTempPath);
    std::string error;
    if (refusal.isEmpty() && MakeFreshFolder(LocalPath(ControlFolder()), error))
        return true;
    ReportControlFolder(refusal);
    return false;
}

bool TAutoUpdate::WriteControlFile() {
    const QString refusal = TempFolderRefusal(FTempPath);
    const QString folder = ControlFolder();
    if (!refusal.isEmpty() || MakeOwnFolder(LocalPath(folder)) != TFolderState::Ready) {
        ReportControlFolder(refusal);
        return false;
    }
    QByteArray text;
    for (const QString* line : {&FMutexName, &FAppFolder, &FAppExe, &FIDStoreKind, &FIniFile,
                                &FIniSection, &FIniKey, &FUpdateID})
        text += Cp932::Encode(*line) + "\r\n";
    const QString path = folder + QStringLiteral("ctrl.dat");
    const int descriptor = CreateFreshFile(LocalPath(path));
    std::FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (!file) {
        if (descriptor >= 0)
            ::close(descriptor);
        throw EInOutError(path + QStringLiteral(": 開けません"));
    }
    bool written = std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), file) ==
                       static_cast<size_t>(text.size()) &&
                   std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        // A cut-off control file could still read as eight lines, with a wrong update number.
        ::unlink(LocalPath(path).c_str());
        throw EInOutError(path + QStringLiteral(": 書き込めません"));
    }
    return true;
}

bool TAutoUpdate::StartUpdate(TUpdaterList& updaterList, const TUserMessageEvent& onUserMessage) {
    if (!updaterList.CheckPackageKey()) {
        TellUser(onUserMessage, {updaterList.Message(), kApplicationTitle});
        return false;
    }
    updaterList.BuildWorkers();
    int max = 0;
    for (int i = 0; i < updaterList.Count(); ++i) {
        updaterList.Items(i)->SetSelfUpdate(true);
        max = std::max(max, updaterList.Items(i)->ID());
    }
    if (updaterList.Count() == 0)
        return false;

    // What an earlier run left in the control folder must not reach the self-updater: the
    // folder is made anew before any worker unpacks into it.
    TAutoUpdate control;
    control.OnUserMessage = onUserMessage;
    const bool cleared = control.ClearControlFolder();
    updaterList.Start();

    // The files replaced and the program restarted are those of the running executable; the
    // update number goes into the settings file the tool reads, which a data folder of its own
    // (QX_PROGRAM_DIR) may hold elsewhere.
    const QString appExe = FromLocalPath(Paths::ExecutablePath());
    control.FMutexName = QStringLiteral("MUT_QXSUPPORTTOOL");
    control.FAppFolder = appExe.left(appExe.lastIndexOf(QLatin1Char('/')) + 1);
    control.FAppExe = appExe;
    control.FIDStoreKind = QStringLiteral("ini");
    control.FIniFile = TUTSetting::FileName();
    control.FIniSection = QStringLiteral("Global");
    control.FIniKey = QStringLiteral("UpdateID");
    control.FUpdateID = QString::number(max);
    return cleared && control.WriteControlFile();
}
