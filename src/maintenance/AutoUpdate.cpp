#include "maintenance/AutoUpdate.h"

#include "common/MessageBox.h"
#include "common/TextFile.h"
#include "platform/Paths.h"
#include "update/UpdaterList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

QString WithSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

TAutoUpdate::TAutoUpdate() : FTempPath(GetTempFolder()) {}

QString TAutoUpdate::GetTempFolder() {
    return WithSlash(QString::fromStdString(Paths::TempFolder()));
}

QString TAutoUpdate::ControlFolder() const {
    return WithSlash(FTempPath) + QStringLiteral("QXAutoUpdate/");
}

bool TAutoUpdate::WriteControlFile() {
    const QString folder = ControlFolder();
    if (!QDir().mkpath(folder)) {
        ShowMessageBox(QStringLiteral("テンポラリが作成できません。\r\nユーザー権限などのアクセス"
                                      "権限をお確かめの上、最初からやり直してください"),
                       QStringLiteral("フォルダが作成できません"), miNone, mbOK, mrOK);
        return false;
    }
    ToTextFile file(folder + QStringLiteral("ctrl.dat"), tmWrite);
    for (const QString* line : {&FMutexName, &FAppFolder, &FAppExe, &FIDStoreKind, &FIniFile,
                                &FIniSection, &FIniKey, &FUpdateID})
        file.WriteLine(*line);
    file.Close();
    return true;
}

bool TAutoUpdate::StartUpdate(TUpdaterList& updaterList) {
    updaterList.BuildWorkers();
    int max = 0;
    for (int i = 0; i < updaterList.Count(); ++i) {
        updaterList.Items(i)->SetSelfUpdate(true);
        max = std::max(max, updaterList.Items(i)->ID());
    }
    if (updaterList.Count() == 0)
        return false;
    updaterList.Start();

    TAutoUpdate control;
    const QString appFolder = WithSlash(QString::fromStdString(Paths::ProgramFolder()));
    control.FMutexName = QStringLiteral("MUT_QXSUPPORTTOOL");
    control.FAppFolder = appFolder;
    control.FAppExe = appFolder + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    control.FIDStoreKind = QStringLiteral("ini");
    control.FIniFile = appFolder + QStringLiteral("Setting.ini");
    control.FIniSection = QStringLiteral("Global");
    control.FIniKey = QStringLiteral("UpdateID");
    control.FUpdateID = QString::number(max);
    return control.WriteControlFile();
}
