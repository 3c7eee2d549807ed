#include "app/ui/StartupSequence.h"

#include "app/Update.h"
#include "app/ui/InfoPages.h"
#include "app/ui/InquiryArea.h"
#include "app/ui/MainWindow.h"
#include "app/ui/UpdateArea.h"
#include "app/ui/WindowParts.h"
#include "common/MessageBox.h"
#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "maintenance/SettingMigration.h"
#include "maintenance/ui/DlgReadyToUpdate.h"
#include "pages/DispURL.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using WindowParts::ShowNoConnection;

namespace {

// The tool's own product on the update server.
constexpr int kOwnSoftID = 1063;

} // namespace

TStartupSequence::TStartupSequence(TfrmUpdateMain& window) : QObject(&window), FWindow(window) {
    setObjectName(QStringLiteral("StartupSequence"));
}

void TStartupSequence::FormActivate() {
    TUTSetting& setting = *FWindow.FUpdate->Setting;
    // Drawn before the requests below block the thread.
    FWindow.repaint();
    FWindow.LoadInfoPage();
    FWindow.FInquiryArea->LoadForm();

    if (FWindow.FUpdate->CheckNewVersion(kOwnSoftID, setting.UpdateID) &&
        ShowMessageBox(QStringLiteral("新しい") + FWindow.FUpdate->FileList->Items(0)->FTitle +
                           QStringLiteral("に更新できます。\r\n最新版に更新して良いですか？"),
                       kApplicationTitle, miInformation, mbYesNo, mrYes) == mrYes) {
        SelfUpdate();
        return;
    }

    TDispURLList& pageList = *FWindow.FInfoPages->URLList();
    if (!pageList.LoadFromServer(setting.Servers)) {
        ShowMessageBox(pageList.ErrorMessage(), QStringLiteral("回線を確認してください"), miError,
                       mbOK, mrOK);
    } else {
        FWindow.FInfoPages->CreateInfoPageButtons(setting.UserID, setting.UserPW);
        if (setting.CheckAccount()) {
            setting.FirstBoot = false;
        } else if (setting.AccountCheck == acUnreachable) {
            // FirstBoot stays as it is: the next start asks again.
            ShowNoConnection(setting);
        } else if (setting.FirstBoot) {
            FirstStart();
        } else {
            ShowMessageBox(QStringLiteral("IDまたはPASSが違うようです。ご確認ください"),
                           kApplicationTitle, miWarning, mbOK, mrOK);
            FWindow.actOption->trigger();
        }
    }

    FWindow.actUpdateGetSoftlist->setEnabled(setting.LoginOK);
    FWindow.btnSend->setEnabled(setting.LoginOK);
    if (QWidget* focused = FWindow.focusWidget())
        focused->clearFocus();
}

// Fetches the tool's own packages, hands them to the companion self-updater and closes the
// tool, whatever the outcome.
void TStartupSequence::SelfUpdate() {
    {
        const auto oneAtATime = FWindow.FUpdate->PrepareSelfUpdate();
        TfrmReadyToUpdate dialog(&FWindow);
        dialog.UpdaterList = FWindow.FUpdate->UpdaterList.get();
        if (dialog.exec() == QDialog::Accepted) {
            if (!TUpdate::StartCompanion())
                ShowMessageBox(QStringLiteral("正しくインストールされていません！\r\n"
                                              "システムを保護するため、終了します。"),
                               kApplicationTitle, miError, mbOK, mrOK);
        } else {
            ShowMessageBox(QStringLiteral("更新準備中に致命的なエラーが発生しました。\r\n"
                                          "システムを保護するため、終了します。"),
                           kApplicationTitle, miError, mbOK, mrOK);
        }
    }
    FWindow.timNewUpdateExecute->start();
}

// First start without a valid login: greet the user, or take over the previous update tool's
// account and update history.
void TStartupSequence::FirstStart() {
    TUTSetting& setting = *FWindow.FUpdate->Setting;
    TSettingMigration migration;
    switch (migration.CheckMigration()) {
    case mcNoPreviousTool:
        WelcomeStep();
        break;
    case mcTooOld:
    case mcFilesMissing:
        // FirstBoot stays set, so the next start says it again.
        ShowMessageBox(
            QStringLiteral("アップデートツールのバージョンが古く環境移行ができません。\r\n"
                           "このツールにはID、パスワードは入力せずに終了し、\r\n"
                           "アップデートツールをVer5.50にしてからもう一度起動してください。"),
            kApplicationTitle, miInformation, mbOK, mrOK);
        break;
    case mcPossible:
        if (ShowMessageBox(
                kApplicationTitle +
                    QStringLiteral(
                        "にようこそ。\r\n"
                        "お客様はアップデートツールver5から環境の引き継ぎが出来ます。\r\n"
                        "環境の移行を開始して良いですか？"),
                kApplicationTitle, miInformation, mbYesNo, mrYes) != mrYes) {
            WelcomeStep();
            break;
        }
        {
            const QString formerID = setting.UserID;
            const QString formerPW = setting.UserPW;
            setting.UserID = migration.UserID();
            setting.UserPW = migration.Password();
            if (!setting.CheckAccount() && setting.AccountCheck == acUnreachable) {
                // Not judged: nothing is taken over, so the next start offers the migration
                // again.
                setting.UserID = formerID;
                setting.UserPW = formerPW;
                ShowNoConnection(setting);
                break;
            }
        }
        if (setting.LoginOK) {
            FWindow.actUpdateGetSoftlist->trigger();
            try {
                migration.ImportHistory(*FWindow.FUpdate->SoftList);
            } catch (const EInOutError& e) {
                // The history file went away since the check: said as the general error
                // handler says it, and the sequence still ends with the login features on.
                // FirstBoot stays set, so a later first-start migration may take it over.
                ShowMessageBox(e.Message(), kApplicationTitle, miError, mbOK, mrOK);
                break;
            }
            ShowMessageBox(QStringLiteral("各種設定を取り込みました\r\n"
                                          "正しく取り込まれたかソフト設定を確認してください。"),
                           kApplicationTitle, miInformation, mbOK, mrOK);
            FWindow.FUpdateArea->ShowProductPage();
            setting.FirstBoot = false;
        } else {
            ShowMessageBox(
                QStringLiteral("UserID/パスワードが間違っているため取り込めませんでした。"),
                kApplicationTitle, miWarning, mbOK, mrOK);
            FWindow.actOption->trigger();
            if (setting.LoginOK)
                setting.FirstBoot = false;
        }
        break;
    }
}

void TStartupSequence::WelcomeStep() {
    ShowMessageBox(kApplicationTitle + QStringLiteral("にようこそ。\r\n"
                                                      "UserIDとパスワードを入力してください。"),
                   kApplicationTitle, miInformation, mbOK, mrOK);
    FWindow.actOption->trigger();
    if (FWindow.FUpdate->Setting->LoginOK)
        FWindow.FUpdate->Setting->FirstBoot = false;
}
