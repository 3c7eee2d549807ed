#include "app/Update.h"
#include "app/ui/MainWindow.h"
#include "common/Cp932.h"
#include "common/MessageBox.h"
#include "inventory/SoftList.h"
#include "maintenance/AutoUpdate.h"
#include "pages/DispURL.h"
#include "pages/ui/DispURLPage.h"
#include "settings/UTSetting.h"
#include "support/FileBytes.h"
#include "support/ScopedEnv.h"
#include "support/ui/Child.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("QXアップデート＆サポートツール ver1.03");
const QString kWelcome =
    kTitle + QStringLiteral("にようこそ。\r\nUserIDとパスワードを入力してください。");
const QString kTooOld =
    QStringLiteral("アップデートツールのバージョンが古く環境移行ができません。\r\n"
                   "このツールにはID、パスワードは入力せずに終了し、\r\n"
                   "アップデートツールをVer5.50にしてからもう一度起動してください。");
const QString kMigrate =
    kTitle + QStringLiteral(
                 "にようこそ。\r\nお客様はアップデートツールver5から環境の引き継ぎが出来ます。\r\n"
                 "環境の移行を開始して良いですか？");
const QString kImported = QStringLiteral(
    "各種設定を取り込みました\r\n正しく取り込まれたかソフト設定を確認してください。");
const QString kNotImported =
    QStringLiteral("UserID/パスワードが間違っているため取り込めませんでした。");
const QString kWrongLogin = QStringLiteral("IDまたはPASSが違うようです。ご確認ください");
const QString kStillNoLogin =
    QStringLiteral("ユーザーID、パスワードを正しく入力するまで一部機能が使えません");

std::string S(const QString& text) {
    return text.toStdString();
}

// The options dialog as a user fills it: the given ID and password, then "保存して閉じる".
void FillOptions(const QString& id, const QString& password) {
    WhenModal([id, password](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("edtUserID"))->setText(id);
        dialog->findChild<QLineEdit*>(QStringLiteral("edtUserPW"))->setText(password);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
}

// The main window started as the program starts it; the sequence runs on its first activation.
class StartupTest : public ::testing::Test {
protected:
    std::unique_ptr<TfrmUpdateMain> Start(const std::function<void(TfrmUpdateMain&)>& before = {}) {
        auto window = std::make_unique<TfrmUpdateMain>();
        if (before)
            before(*window);
        window->RunStartupOnFirstActivation();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QApplication::processEvents();
        return window;
    }

    // The previous update tool, version 5.50 unless another version text of eight characters is
    // given, with the account id/password and an update history of two products.
    void InstallPreviousTool(const QString& version, const QByteArray& id, const QByteArray& pw) {
        TToolSandbox::InstallPreviousTool(FPrevious.path() + QStringLiteral("/QXUpdate/"), version,
                                          id, pw);
    }

    static QStringList Texts(const TScriptedBoxes& boxes) {
        QStringList texts;
        for (const TMessageBoxRequest& box : boxes.Shown())
            texts << box.Text;
        return texts;
    }

    TToolSandbox FSandbox;
    QTemporaryDir FPrevious;
};

TEST_F(StartupTest, ValidLoginGivesPageButtonsAndTheLoginFeaturesWithoutAWord) {
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                            QStringLiteral("UpdateID=1001")});
    TScriptedBoxes boxes;
    auto w = Start([](TfrmUpdateMain& window) {
        // Designed state of a previous run that went wrong: the sequence decides anew.
        Child<QAction>(window, "actUpdateGetSoftlist")->setEnabled(false);
        Child<QToolButton>(window, "btnSend")->setEnabled(false);
    });
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(w->findChildren<TDispURLPage*>().size(), 4);
    ASSERT_NE(w->findChild<QToolButton*>(QStringLiteral("btnPage0")), nullptr);
    EXPECT_TRUE(w->Update()->Setting->LoginOK);
    EXPECT_FALSE(w->Update()->Setting->FirstBoot);
    EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(FSandbox.RequestCount(QStringLiteral("/action.php")), 1);
    // Both pages are on their way.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return FSandbox.RequestCount(QStringLiteral("/QXupdate.php")) > 0 &&
                   FSandbox.RequestCount(QStringLiteral("/~zizudor/verup_access7/toiawase.php3")) >
                       0;
        },
        20000));

    // Dialogs and boxes that close give the window back its activation; nothing runs again.
    FillOptions(QStringLiteral("qxuser"), QStringLiteral("qxpass"));
    Child<QAction>(*w, "actOption")->trigger();
    w->activateWindow();
    QTest::qWait(100);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(w->findChildren<TDispURLPage*>().size(), 4);
    EXPECT_EQ(FSandbox.RequestCount(QString::fromLatin1(TDispURLList::kPath)), 1);
}

TEST_F(StartupTest, WithoutThePageListTheAccountIsNotCheckedAndTheLoginFeaturesAreOff) {
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                            QStringLiteral("FirstBoot=0")});
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    auto w = Start([](TfrmUpdateMain& window) {
        window.Update()->Setting->Servers.UpdateServer = QStringLiteral("http://127.0.0.1:9");
    });
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("回線を確認してください"));
    EXPECT_EQ(boxes.Shown()[0].Icon, miError);
    // The page list's own words for the failure, as asked of the same servers once more.
    TDispURLList pageList;
    ASSERT_FALSE(pageList.LoadFromServer(w->Update()->Setting->Servers));
    EXPECT_EQ(boxes.Shown()[0].Text, pageList.ErrorMessage());
    EXPECT_FALSE(boxes.Shown()[0].Text.isEmpty());
    EXPECT_EQ(FSandbox.RequestCount(QStringLiteral("/action.php")), 0);
    EXPECT_TRUE(w->findChildren<TDispURLPage*>().isEmpty());
    EXPECT_FALSE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(*w, "btnSend")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(StartupTest, WrongLoginOnALaterStartWarnsAndOpensTheOptions) {
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=wrong"),
                            QStringLiteral("FirstBoot=0")});
    TScriptedBoxes boxes;
    boxes.Then([](const TMessageBoxRequest& box) {
        EXPECT_EQ(box.Icon, miWarning);
        EXPECT_EQ(box.Caption, kTitle);
        // The options dialog comes only after this box.
        FillOptions(QStringLiteral("qxuser"), QStringLiteral("still wrong"));
        return mrOK;
    });
    boxes.Answer(mrOK);
    auto w = Start();
    EXPECT_EQ(Texts(boxes), (QStringList{kWrongLogin, kStillNoLogin}));
    EXPECT_EQ(w->findChildren<TDispURLPage*>().size(), 4);
    EXPECT_FALSE(w->Update()->Setting->LoginOK);
    EXPECT_FALSE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(*w, "btnSend")->isEnabled());
}

// A newer version of the tool: the question, and on Yes the download dialog, the companion and
// the close, with the thread count at 1 for the download only.
TEST_F(StartupTest, NewerVersionOfTheToolIsOffered) {
    enum class Outcome { Declined, Started, NoCompanion, Failed, NoControlFile };
    struct TCase {
        const char* Name;
        Outcome Result;
        QString Box; // after the question; empty: none
    };
    const QString notInstalled = QStringLiteral(
        "正しくインストールされていません！\r\nシステムを保護するため、終了します。");
    const QString fatal = QStringLiteral(
        "更新準備中に致命的なエラーが発生しました。\r\nシステムを保護するため、終了します。");
    const std::vector<TCase> cases = {
        {"declined", Outcome::Declined, {}},
        {"companion started", Outcome::Started, {}},
        {"companion missing", Outcome::NoCompanion, notInstalled},
        {"package missing on the server", Outcome::Failed, fatal},
        {"control folder cannot be made", Outcome::NoControlFile, fatal},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TToolSandbox sandbox;
        sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                               QStringLiteral("UpdateID=1000"), QStringLiteral("ThreadNUM=3"),
                               QStringLiteral("FirstBoot=0")});
        const QString marker = FPrevious.path() + QStringLiteral("/companion-ran");
        QFile::remove(marker);
        if (c.Result == Outcome::Started) {
            const QString companion = sandbox.ProgramFolder() + QStringLiteral("AutoUpdate");
            WriteFile(companion, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
            QFile::setPermissions(companion, QFile::permissions(companion) | QFile::ExeOwner);
        }
        // The temporary folder the control file goes to cannot be made from the question on;
        // the packages still go to the one the tool started with.
        std::optional<TScopedEnv> blockedTemp;
        const QByteArray blocked =
            QFile::encodeName(sandbox.ProgramFolder() + QStringLiteral("Setting.ini/temp"));
        TScriptedBoxes boxes;
        boxes.Then([&c, &blockedTemp, &blocked](const TMessageBoxRequest& box) {
            if (c.Result == Outcome::NoControlFile)
                blockedTemp.emplace("TMPDIR", blocked.constData());
            EXPECT_EQ(
                S(box.Text),
                S(QStringLiteral("新しいQXアップデート＆サポートツール ver1.04に更新できます。"
                                 "\r\n最新版に更新して良いですか？")));
            EXPECT_EQ(box.Icon, miInformation);
            EXPECT_EQ(box.Buttons, mbYesNo);
            return c.Result == Outcome::Declined ? mrNo : mrYes;
        });
        TfrmUpdateMain* started = nullptr;
        if (c.Result == Outcome::Failed) // the scheduler reports the failing package
            boxes.Then([](const TMessageBoxRequest& box) {
                EXPECT_EQ(box.Icon, miError);
                return mrOK;
            });
        if (c.Result == Outcome::NoControlFile)
            boxes.Then([](const TMessageBoxRequest& box) {
                EXPECT_EQ(S(box.Caption), S(QStringLiteral("フォルダが作成できません")));
                return mrOK;
            });
        if (!c.Box.isEmpty())
            boxes.Then([&](const TMessageBoxRequest& box) {
                EXPECT_EQ(S(box.Text), S(c.Box));
                EXPECT_EQ(box.Icon, miError);
                EXPECT_EQ(started->Update()->Setting->ThreadNUM, 1);
                return mrOK;
            });
        auto w = Start([&](TfrmUpdateMain& window) {
            started = &window;
            if (c.Result == Outcome::Failed)
                window.Update()->Setting->Servers.DownloadServer =
                    sandbox.Server().BaseUrl() + QStringLiteral("/fault/404/");
        });
        if (c.Result == Outcome::Declined) {
            EXPECT_EQ(boxes.Count(), 1);
            EXPECT_EQ(w->findChildren<TDispURLPage*>().size(), 4);
            EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
            EXPECT_FALSE(Child<QTimer>(*w, "timNewUpdateExecute")->isActive());
            EXPECT_EQ(w->Update()->Setting->ThreadNUM, 3);
            continue;
        }
        // The dialog ran, the sequence ended there, and the window closes by itself. The
        // sequence runs while Start waits for the activation, so the close may come before
        // Start returns; the window is ended here, as the tool ends once it has closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 30000));
        w.reset();
        EXPECT_EQ(boxes.Count(), 1 + !c.Box.isEmpty() + (c.Result == Outcome::Failed) +
                                     (c.Result == Outcome::NoControlFile));
        EXPECT_EQ(sandbox.RequestCount(QString::fromLatin1(TDispURLList::kPath)), 0);
        EXPECT_EQ(sandbox.RequestCount(QStringLiteral("/action.php")), 0);
        // The thread count was put back before the settings were saved.
        EXPECT_TRUE(sandbox.ReadProgramFile(QStringLiteral("Setting.ini"))
                        .contains(QStringLiteral("ThreadNUM=3")));
        if (c.Result == Outcome::Failed)
            continue;
        blockedTemp.reset();
        if (c.Result == Outcome::NoControlFile) {
            // The packages arrived; only the control file is missing.
            EXPECT_TRUE(QFile::exists(TAutoUpdate().ControlFolder() +
                                      QStringLiteral("Files/qxtool/version.txt")));
            EXPECT_FALSE(QFile::exists(TAutoUpdate().ControlFolder() + QStringLiteral("ctrl.dat")));
            continue;
        }
        const QStringList control = QString::fromLatin1(ReadBytes(TAutoUpdate().ControlFolder() +
                                                                  QStringLiteral("ctrl.dat")))
                                        .split(QStringLiteral("\r\n"));
        ASSERT_GE(control.size(), 8);
        EXPECT_EQ(control[7], QStringLiteral("1001"));
        if (c.Result == Outcome::Started) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
        }
    }
}

// Code run on the main thread in a forked copy of the tool: a pipe end of the test's own gets a
// byte for each. The copy has only the thread that forked it, and the locks that the browser's,
// the workers' and the allocator's threads held at that moment stay held in it.
namespace ForkedCopies {
int Pipe[2] = {-1, -1};
pthread_t MainThread;
std::atomic<bool> Watching{false};

void InChild() {
    if (Watching.load() && pthread_equal(pthread_self(), MainThread)) {
        const char byte = 'f';
        [[maybe_unused]] ssize_t written = ::write(Pipe[1], &byte, 1);
    }
}

bool Install() {
    MainThread = pthread_self();
    return ::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) == 0 &&
           pthread_atfork(nullptr, nullptr, InChild) == 0;
}

int Count() {
    int count = 0;
    char buffer[64];
    for (ssize_t n; (n = ::read(Pipe[0], buffer, sizeof buffer)) > 0;)
        count += static_cast<int>(n);
    return count;
}
} // namespace ForkedCopies

// The companion is started while the tool runs threads of the browser and of the finished
// download run: it must be started without running code in a forked copy of the tool, where a
// lock that another thread held at the fork (the allocator's, for one) is never released and
// the tool would hang in the hand-off.
TEST_F(StartupTest, TheCompanionStartsWithoutCodeInAForkedCopyOfTheTool) {
    static const bool watching = ForkedCopies::Install();
    ASSERT_TRUE(watching);
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                            QStringLiteral("UpdateID=1000"), QStringLiteral("FirstBoot=0")});
    const QString marker = FPrevious.path() + QStringLiteral("/companion-ran");
    const QString companion = FSandbox.ProgramFolder() + QStringLiteral("AutoUpdate");
    WriteFile(companion, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    QFile::setPermissions(companion, QFile::permissions(companion) | QFile::ExeOwner);
    TScriptedBoxes boxes;
    // Watched from the answer to the question on: the browser engine forks its own helpers
    // when the first page is made, earlier in the sequence.
    boxes.Then([](const TMessageBoxRequest&) {
        ForkedCopies::Count();
        ForkedCopies::Watching = true;
        return mrYes;
    });
    auto w = Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 30000));
    ForkedCopies::Watching = false;
    w.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    EXPECT_EQ(ForkedCopies::Count(), 0);
}

// First start without a valid login: what the previous tool's state leads to.
TEST_F(StartupTest, FirstStartFollowsThePreviousTool) {
    enum class Previous { None, TooOld, NoFiles, Possible };
    struct TCase {
        const char* Name;
        Previous Tool;
        QByteArray PreviousPassword;
        TMsgResult MigrateAnswer; // answer to the migration question, if asked
        QString OptionsPassword;  // typed in the options dialog; empty: not opened
        QStringList Boxes;
        bool LoginOK;
        bool FirstBoot;
        int KorvenHistory; // product 12 after the start; -1: list not fetched
    };
    const QString ok = QStringLiteral("qxpass");
    const std::vector<TCase> cases = {
        {"no previous tool, valid login typed",
         Previous::None,
         {},
         mrNo,
         ok,
         {kWelcome},
         true,
         false,
         -1},
        {"no previous tool, login still wrong",
         Previous::None,
         {},
         mrNo,
         QStringLiteral("bad"),
         {kWelcome, kStillNoLogin},
         false,
         true,
         -1},
        {"previous tool too old", Previous::TooOld, "qxpass", mrNo, {}, {kTooOld}, false, true, -1},
        {"previous tool without its files",
         Previous::NoFiles,
         "qxpass",
         mrNo,
         {},
         {kTooOld},
         false,
         true,
         -1},
        {"migration declined",
         Previous::Possible,
         "qxpass",
         mrNo,
         ok,
         {kMigrate, kWelcome},
         true,
         false,
         -1},
        {"migration accepted",
         Previous::Possible,
         "qxpass",
         mrYes,
         {},
         {kMigrate, kImported},
         true,
         false,
         130},
        {"migration with a refused password",
         Previous::Possible,
         "nope",
         mrYes,
         ok,
         {kMigrate, kNotImported},
         true,
         false,
         -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TToolSandbox sandbox; // each case a fresh installation
        sandbox.WriteSettings({});
        QDir(FPrevious.path()).removeRecursively();
        QDir().mkpath(FPrevious.path());
        if (c.Tool != Previous::None)
            InstallPreviousTool(c.Tool == Previous::TooOld ? QStringLiteral("5.4.10.0")
                                                           : QStringLiteral("5.50.0.0"),
                                "qxuser", c.PreviousPassword);
        if (c.Tool == Previous::NoFiles)
            QFile::remove(FPrevious.path() + QStringLiteral("/QXUpdate/dat/up/updata2.dat"));

        TScriptedBoxes boxes;
        for (const QString& text : c.Boxes) {
            boxes.Then([&c, text](const TMessageBoxRequest& box) {
                EXPECT_EQ(S(box.Text), S(text));
                if (text == kMigrate) {
                    EXPECT_EQ(box.Buttons, mbYesNo);
                    EXPECT_EQ(box.Icon, miInformation);
                    return c.MigrateAnswer;
                }
                if ((text == kWelcome || text == kNotImported) && !c.OptionsPassword.isEmpty())
                    FillOptions(QStringLiteral("qxuser"), c.OptionsPassword);
                return mrOK;
            });
        }
        auto w = Start();
        EXPECT_EQ(Texts(boxes), c.Boxes);
        TUTSetting& setting = *w->Update()->Setting;
        EXPECT_EQ(setting.LoginOK, c.LoginOK);
        EXPECT_EQ(setting.FirstBoot, c.FirstBoot);
        EXPECT_EQ(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled(), c.LoginOK);
        EXPECT_EQ(Child<QToolButton>(*w, "btnSend")->isEnabled(), c.LoginOK);
        const TSoftList& list = *w->Update()->SoftList;
        const int korven = list.IndexOfID(12);
        if (c.KorvenHistory < 0) {
            EXPECT_TRUE(korven < 0 || list.Items(korven)->FLastHistoryNo == 0);
        } else {
            ASSERT_GE(korven, 0);
            EXPECT_EQ(list.Items(korven)->FLastHistoryNo, c.KorvenHistory);
            EXPECT_EQ(list.Items(list.IndexOfID(15))->FLastHistoryNo, 95);
            EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);
        }
        w.reset();
        // FirstBoot reaches "Setting.ini" when the window goes.
        EXPECT_EQ(sandbox.ReadProgramFile(QStringLiteral("Setting.ini"))
                      .contains(QStringLiteral("FirstBoot=0")),
                  !c.FirstBoot);
    }
}

// The account server cannot be reached at start (the page list can): the user reads that, not
// a wrong password; no options dialog, no welcome, nothing taken over, and the next start asks
// again. Once the server answers, the update page asks it by itself.
TEST_F(StartupTest, UnreachableAccountServerIsSaidAndAskedAgainLater) {
    const QString noConnection = QStringLiteral(
        "インターネットに接続できませんでした。\r\n接続を確認して再度実行してください。");
    struct TCase {
        const char* Name;
        QStringList Settings;
        bool PreviousTool;
        QStringList Boxes;
        bool FirstBoot;
    };
    const std::vector<TCase> cases = {
        {"later start",
         {QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
          QStringLiteral("FirstBoot=0")},
         false,
         {noConnection},
         false},
        {"first start with an account",
         {QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")},
         false,
         {noConnection},
         true},
        {"migration accepted", {}, true, {kMigrate, noConnection}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TToolSandbox sandbox;
        sandbox.WriteSettings(c.Settings + QStringList{QStringLiteral("UpdateID=1001")});
        QDir(FPrevious.path()).removeRecursively();
        QDir().mkpath(FPrevious.path());
        if (c.PreviousTool)
            InstallPreviousTool(QStringLiteral("5.50.0.0"), "qxuser", "qxpass");
        TScriptedBoxes boxes;
        for (const QString& text : c.Boxes)
            boxes.Then([text](const TMessageBoxRequest& box) {
                EXPECT_EQ(S(box.Text), S(text));
                if (text == kMigrate)
                    return mrYes;
                EXPECT_EQ(box.Caption, QStringLiteral("回線を確認してください"));
                EXPECT_EQ(box.Icon, miError);
                // A dialog that must not come is closed, so the test fails instead of waiting.
                if (box.Text != text)
                    WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
                return mrOK;
            });
        auto w = Start([](TfrmUpdateMain& window) {
            window.Update()->Setting->Servers.AccountServer = RefServer::ClosedPortUrl();
        });
        EXPECT_EQ(Texts(boxes), c.Boxes);
        TUTSetting& setting = *w->Update()->Setting;
        EXPECT_FALSE(setting.LoginOK);
        EXPECT_EQ(setting.FirstBoot, c.FirstBoot);
        EXPECT_EQ(w->findChildren<TDispURLPage*>().size(), 4);
        EXPECT_FALSE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
        EXPECT_FALSE(Child<QToolButton>(*w, "btnSend")->isEnabled());
        if (c.PreviousTool) {
            EXPECT_EQ(setting.UserID, QString()) << "nothing is taken over";
            EXPECT_EQ(w->Update()->SoftList->Count(), 0);
        }

        // The server is back: the update page asks again and opens.
        setting.Servers.AccountServer = sandbox.Server().BaseUrl();
        if (!c.PreviousTool) {
            TScriptedBoxes none;
            Child<QToolButton>(*w, "btnUpdate")->click();
            EXPECT_EQ(none.Count(), 0);
            EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 1);
            EXPECT_TRUE(setting.LoginOK);
            EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isEnabled());
        }
        w.reset();
        EXPECT_EQ(sandbox.ReadProgramFile(QStringLiteral("Setting.ini"))
                      .contains(QStringLiteral("FirstBoot=1")),
                  c.FirstBoot);
    }
}

// The history file goes away between the check and the import: the user reads why, the
// account stays taken over, nothing is imported, and the sequence still ends as it should.
TEST_F(StartupTest, HistoryFileGoneBeforeTheImportIsReportedAndTheSequenceEnds) {
    FSandbox.WriteSettings({});
    InstallPreviousTool(QStringLiteral("5.50.0.0"), "qxuser", "qxpass");
    const QString history = FPrevious.path() + QStringLiteral("/QXUpdate/dat/up/updata2.dat");
    TfrmUpdateMain* started = nullptr;
    TScriptedBoxes boxes;
    boxes.Then([&history, &started](const TMessageBoxRequest& box) {
        EXPECT_EQ(S(box.Text), S(kMigrate));
        EXPECT_TRUE(QFile::remove(history)); // the check has found it
        // Only the sequence's last step takes the focus away again.
        Child<QPushButton>(*started, "btnOption")->setFocus();
        return mrYes;
    });
    boxes.Then([&history](const TMessageBoxRequest& box) {
        EXPECT_TRUE(box.Text.startsWith(history + QStringLiteral(": "))) << S(box.Text);
        EXPECT_EQ(box.Icon, miError);
        EXPECT_EQ(box.Caption, kTitle);
        return mrOK;
    });
    auto w = Start([&started](TfrmUpdateMain& window) {
        started = &window;
        // Only the sequence's last step turns it on.
        Child<QToolButton>(window, "btnSend")->setEnabled(false);
    });
    EXPECT_EQ(boxes.Count(), 2);
    TUTSetting& setting = *w->Update()->Setting;
    EXPECT_TRUE(setting.LoginOK);
    EXPECT_EQ(setting.UserID, QStringLiteral("qxuser"));
    EXPECT_TRUE(setting.FirstBoot); // the migration may be offered again
    const TSoftList& list = *w->Update()->SoftList;
    ASSERT_GE(list.IndexOfID(12), 0); // the product list was fetched
    EXPECT_EQ(list.Items(list.IndexOfID(12))->FLastHistoryNo, 0);
    EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

} // namespace
