// The tool as a customer meets it, on a real X server (xvfb-run), each journey with a sandbox of
// its own against the reference server: the windows are driven as a user drives them, and what
// the journey leaves behind is read from the files and from the server's logs.

#include "app/Update.h"
#include "app/ui/MainWindow.h"
#include "inventory/SoftList.h"
#include "inventory/ui/SoftPanel.h"
#include "pages/ui/DispURLPage.h"
#include "settings/UTSetting.h"
#include "support/FileBytes.h"
#include "support/ui/Child.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"
#include "update/ui/FileGrid.h"
#include "update/ui/FormUpdateLog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("QXアップデート＆サポートツール ver1.03");
const QString kWelcome =
    kTitle + QStringLiteral("にようこそ。\r\nUserIDとパスワードを入力してください。");
const QString kMigrate =
    kTitle + QStringLiteral(
                 "にようこそ。\r\nお客様はアップデートツールver5から環境の引き継ぎが出来ます。\r\n"
                 "環境の移行を開始して良いですか？");
const QString kImported = QStringLiteral(
    "各種設定を取り込みました\r\n正しく取り込まれたかソフト設定を確認してください。");
const QString kFileListPath = QStringLiteral("/~zizudor/verup_access7/filelist.php3");

std::string S(const QString& text) {
    return text.toStdString();
}

QStringList Texts(const TScriptedBoxes& boxes) {
    QStringList texts;
    for (const TMessageBoxRequest& box : boxes.Shown())
        texts << box.Text;
    return texts;
}

// The main window as the program starts it: shown, and left to the X server to activate.
std::unique_ptr<TfrmUpdateMain> StartTool() {
    auto window = std::make_unique<TfrmUpdateMain>();
    window->RunStartupOnFirstActivation();
    window->show();
    return window;
}

// The options dialog as a user fills it: ID and password, then "保存して閉じる".
void FillOptions(const QString& id, const QString& password) {
    WhenModal([id, password](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("edtUserID"))->setText(id);
        dialog->findChild<QLineEdit*>(QStringLiteral("edtUserPW"))->setText(password);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
}

// The update page opened through the left bar and its header image, which fetches the list;
// the update numbers it lists.
QStringList OpenUpdatePage(TfrmUpdateMain& w) {
    Child<QToolButton>(w, "btnUpdate")->click();
    QTest::mouseClick(Child<QLabel>(w, "Image3"), Qt::LeftButton);
    EXPECT_EQ(Child<QStackedWidget>(w, "pgUpdate")->currentIndex(), 1);
    QStringList ids;
    for (int row = 1; row < Child<TFileGrid>(w, "grdFileList")->RowCount(); ++row)
        if (!Child<TFileGrid>(w, "grdFileList")->Cell(0, row).isEmpty())
            ids << Child<TFileGrid>(w, "grdFileList")->Cell(0, row);
    ids.sort();
    return ids;
}

// The history of one product as its detail dialog shows it ("履歴から探す"), without the
// initial-state entry 0.
QStringList HistoryShown(TfrmUpdateMain& w, int softID) {
    const TSoftList& list = *w.Update()->SoftList;
    auto* panel =
        Child<QScrollArea>(w, "sbSoftList")
            ->widget()
            ->findChild<TSoftPanel*>(QStringLiteral("SoftPanel%1").arg(list.IndexOfID(softID)));
    if (panel == nullptr) {
        ADD_FAILURE() << "no panel for product " << softID;
        return {};
    }
    QStringList ids;
    WhenModal([&ids](QWidget* detail) {
        WhenModal([&ids](QWidget* log) {
            auto* grid = log->findChild<TFileGrid*>();
            for (int row = 1; grid && row < grid->RowCount(); ++row)
                if (grid->Cell(0, row) != QStringLiteral("0"))
                    ids << grid->Cell(0, row);
            static_cast<QDialog*>(log)->reject();
        });
        detail->findChild<QPushButton*>(QStringLiteral("btnSearchLog"))->click();
        static_cast<QDialog*>(detail)->reject();
    });
    QTest::mouseDClick(panel->TitleLabel(), Qt::LeftButton);
    ids.sort();
    return ids;
}

// What the server offered to each product key of the update-list requests, "key,numbers".
QStringList Offered(TToolSandbox& sandbox) {
    return sandbox.Server().LogLines(QStringLiteral("updatelists.log"));
}

bool AnyMatches(const QStringList& lines, const QString& pattern) {
    const QRegularExpression expression(pattern);
    for (const QString& line : lines)
        if (expression.match(line).hasMatch())
            return true;
    return false;
}

} // namespace

// A fresh installation: welcome, options, the product list, a run of ZIP and LHA packages
// (with the symbol updater of a symbol package), the history, and FirstBoot saved as 0.
TEST(Journey, FreshInstallationUpdatesItsProducts) {
    TToolSandbox sandbox;
    sandbox.WriteSettings({});
    const QString korven = sandbox.InstallProduct(QStringLiteral("Korven9"));
    const QString lintra = sandbox.InstallProduct(QStringLiteral("Lintra"));
    // The symbol package's updater leaves a trace in the product's folder.
    WriteFile(korven + QStringLiteral("bdb_update.exe"),
              "#!/bin/sh\ncd '" + QFile::encodeName(korven) +
                  "' && cat korven9/symbol/symbols.txt > bdb_update.ran\n");
    QFile::setPermissions(korven + QStringLiteral("bdb_update.exe"),
                          QFile::ReadOwner | QFile::ExeOwner);

    TScriptedBoxes boxes;
    boxes.Then([](const TMessageBoxRequest& box) {
        EXPECT_EQ(S(box.Text), S(kWelcome));
        FillOptions(QStringLiteral("qxuser"), QStringLiteral("qxpass"));
        return mrOK;
    });
    auto w = StartTool();
    // The options dialog fetches the product list on its way out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled() &&
                   w->Update()->SoftList->Received() &&
                   QApplication::activeModalWidget() == nullptr;
        },
        60000));
    EXPECT_EQ(Texts(boxes), QStringList{kWelcome});
    EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isEnabled());

    const TSoftList& products = *w->Update()->SoftList;
    for (int id : {12, 15, 21, 30, 40}) {
        SCOPED_TRACE(id);
        ASSERT_GE(products.IndexOfID(id), 0);
        EXPECT_EQ(products.Items(products.IndexOfID(id))->FFound, id == 12 || id == 15);
    }
    EXPECT_EQ(OpenUpdatePage(*w), (QStringList{"101", "102", "103", "201"}));

    const int listRequests = sandbox.RequestCount(kFileListPath);
    Child<QPushButton>(*w, "btnUpdateExecute")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !w->Update()->IsUpdating() && sandbox.RequestCount(kFileListPath) > listRequests;
        },
        120000));
    EXPECT_EQ(boxes.Count(), 1) << "a run without a word";
    EXPECT_TRUE(OpenUpdatePage(*w).isEmpty());
    // The files of every package, applied in their apply order (102, 201, 101, 103).
    EXPECT_EQ(ReadBytes(korven + QStringLiteral("korven9/readme.txt")), "Korven9 update 101\r\n");
    EXPECT_EQ(ReadBytes(korven + QStringLiteral("korven9/bin/solid.cfg")), "solid=2\r\n");
    EXPECT_EQ(ReadBytes(korven + QStringLiteral("bdb_update.ran")), "Korven9 symbols 103\r\n");
    EXPECT_EQ(ReadBytes(lintra + QStringLiteral("lintra/csv/format.txt")), "csv=1\r\n");

    QTest::mouseClick(Child<QLabel>(*w, "Image2"), Qt::LeftButton);
    ASSERT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);
    EXPECT_EQ(HistoryShown(*w, 12), (QStringList{"101", "102", "103"}));
    EXPECT_EQ(HistoryShown(*w, 15), QStringList{"201"});

    w->close();
    w.reset();
    const QString settings = sandbox.ReadProgramFile(QStringLiteral("Setting.ini"));
    EXPECT_TRUE(settings.contains(QStringLiteral("FirstBoot=0"))) << S(settings);
}

// The previous tool present on the first start: the question, the import, and the update
// numbers it had applied are the ones the server is asked about.
TEST(Journey, FirstStartTakesOverThePreviousTool) {
    TToolSandbox sandbox;
    sandbox.WriteSettings({});
    sandbox.InstallProduct(QStringLiteral("Korven9"));
    sandbox.InstallProduct(QStringLiteral("Lintra"));
    TToolSandbox::InstallPreviousTool(sandbox.Root() + QStringLiteral("/previous/QXUpdate/"),
                                      QStringLiteral("5.50.0.0"), "qxuser", "qxpass");

    TScriptedBoxes boxes;
    boxes.Answer(mrYes);
    boxes.Answer(mrOK);
    auto w = StartTool();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() == 2; }, 60000));
    EXPECT_EQ(Texts(boxes), (QStringList{kMigrate, kImported}));
    EXPECT_TRUE(w->Update()->Setting->LoginOK);
    EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());

    const TSoftList& products = *w->Update()->SoftList;
    ASSERT_GE(products.IndexOfID(12), 0);
    ASSERT_GE(products.IndexOfID(15), 0);
    EXPECT_EQ(products.Items(products.IndexOfID(12))->FLastHistoryNo, 130);
    EXPECT_EQ(products.Items(products.IndexOfID(15))->FLastHistoryNo, 95);
    // Korven9's updates all lie below 130; Lintra is offered what came after 95.
    EXPECT_EQ(OpenUpdatePage(*w), QStringList{"201"});
    const QStringList offered = Offered(sandbox);
    EXPECT_TRUE(AnyMatches(offered, QStringLiteral("^12-130(-[^,]*)?,$"))) << S(offered.join('\n'));
    EXPECT_TRUE(AnyMatches(offered, QStringLiteral("^15-95(-[^,]*)?,201$")))
        << S(offered.join('\n'));

    w->close();
    w.reset();
    const QString settings = sandbox.ReadProgramFile(QStringLiteral("Setting.ini"));
    EXPECT_TRUE(settings.contains(QStringLiteral("FirstBoot=0"))) << S(settings);
    EXPECT_TRUE(settings.contains(QStringLiteral("UserID=qxuser"))) << S(settings);
}

// No server answers at all: one box about the line, the login features off, and the window
// still answers the user.
TEST(Journey, NoServerLeavesAUsableWindow) {
    TToolSandbox sandbox;
    sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                           QStringLiteral("FirstBoot=0")},
                          RefServer::ClosedPortUrl());
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    auto w = StartTool();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() == 1; }, 60000));
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("回線を確認してください"));
    EXPECT_EQ(boxes.Shown()[0].Icon, miError);
    EXPECT_FALSE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(*w, "btnSend")->isEnabled());
    EXPECT_TRUE(w->findChildren<TDispURLPage*>().isEmpty());

    // The left bar still switches panels, and the update panel, asking the account server
    // again, says why it cannot list: no connection, not a wrong password.
    boxes.Answer(mrOK);
    Child<QToolButton>(*w, "btnUpdate")->click();
    EXPECT_EQ(ShownPanel(*w), Child<QWidget>(*w, "pnlUpdate"));
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Shown()[1].Text, QStringLiteral("インターネットに接続できませんでした。\r\n"
                                                    "接続を確認して再度実行してください。"));
    EXPECT_EQ(boxes.Shown()[1].Caption, QStringLiteral("回線を確認してください"));
    EXPECT_EQ(boxes.Shown()[1].Icon, miError);
    Child<QToolButton>(*w, "btnInfo")->click();
    EXPECT_EQ(ShownPanel(*w), Child<QWidget>(*w, "pnlInfo"));
    EXPECT_EQ(sandbox.Server().LogLines(QStringLiteral("requests.log")), QStringList{});
}
