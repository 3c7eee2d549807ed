// The update page driven as a customer drives it: the list fetched from the reference server,
// a run started with the page's button, watched in the grid, aborted, or refused.

#include "app/Update.h"
#include "app/ui/MainWindow.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "inventory/SoftList.h"
#include "platform/NamedMutex.h"
#include "settings/UTSetting.h"
#include "support/RefServer.h"
#include "support/ScopedEnv.h"
#include "support/TestArchive.h"
#include "support/ui/Child.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"
#include "update/ui/FileGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("QXアップデート＆サポートツール ver1.03");
const QString kFileListPath = QStringLiteral("/~zizudor/verup_access7/filelist.php3");
constexpr int kProduct = 12;

// A pending entry as the server publishes it, with a package of `Bytes` bytes.
struct TPackage {
    int ID;
    int ApplyOrder;
    const char* Size; // megabytes, as the list line gives them
    int Bytes;
};

class UpdatePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")});
        FWindow = std::make_unique<TfrmUpdateMain>();
        FWindow->show();
        QApplication::processEvents();
        TUpdate& update = *FWindow->Update();
        ASSERT_TRUE(update.Setting->CheckAccount());
        // The product list as the server sends it, with product 12 found in a folder of the test.
        TSoftList& products = *update.SoftList;
        ASSERT_TRUE(products.RequestFromServer(update.Setting->UserID, update.Setting->UserPW,
                                               update.Setting->Servers.UpdateServer));
        ASSERT_TRUE(QDir().mkpath(InstallFolder()));
        for (int i = 0; i < products.Count(); ++i) {
            TSoftElement& product = *products.Items(i);
            product.FFound = product.FSoftID == kProduct;
            product.FInstallPath = product.FFound ? InstallFolder() : QString();
            product.FLastHistoryNo = 0;
            product.FUpdateMode = 0;
        }
    }

    void TearDown() override {
        if (FWindow && FWindow->Update()->IsUpdating())
            FWindow->Update()->AbortUpdate();
        FWindow.reset();
    }

    QString InstallFolder() const {
        return FSandbox.ProgramFolder() + QStringLiteral("../install/");
    }

    // The server's list for product 12 and a zip package per entry holding "upd<ID>/data.bin".
    void Publish(const std::vector<TPackage>& packages) {
        QString lines;
        for (const TPackage& p : packages) {
            lines += QStringLiteral(
                         "%1\\2011/06/01\\12\\機能追加\\12\\説明%1<br>\\タイトル%1\\upd%1.zip\\%2"
                         "\\False\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\%3\r\n")
                         .arg(p.ID)
                         .arg(QString::fromLatin1(p.Size))
                         .arg(p.ApplyOrder);
            const QByteArray zip = TestArchive::Zip(
                {{QStringLiteral("upd%1/").arg(p.ID), {}},
                 {QStringLiteral("upd%1/data.bin").arg(p.ID), TestArchive::Noise(p.Bytes, p.ID)}});
            FSandbox.Server().WriteBytes(QStringLiteral("packages/upd%1.zip").arg(p.ID), zip);
            FZipBytes[p.ID] = zip.size();
        }
        FSandbox.Server().WriteCp932(QStringLiteral("filelist.txt"), lines);
    }

    // The update page shown through its header image, which fetches the list.
    void ShowUpdatePage() {
        Child<QToolButton>(*FWindow, "btnUpdate")->click();
        QTest::mouseClick(Child<QLabel>(*FWindow, "Image3"), Qt::LeftButton);
        ASSERT_EQ(Child<QStackedWidget>(*FWindow, "pgUpdate")->currentIndex(), 1);
    }

    QStringList GridIDs() const {
        QStringList ids;
        for (int row = 1; row < Child<TFileGrid>(*FWindow, "grdFileList")->RowCount(); ++row)
            ids << Child<TFileGrid>(*FWindow, "grdFileList")->Cell(0, row);
        return ids;
    }

    // Every text change of the grid's progress, size and state columns, per entry ID; the empty
    // cells the grid is filled with are left out.
    // Two packages published at 20 kB a second and the run started: returns once a download is
    // under way (the run still far from its end), with the list requests made before the run.
    void StartASlowRun(int& listRequests) {
        Publish({{501, 10, "0.4", 400000}, {502, 20, "0.4", 400000}});
        FWindow->Update()->Setting->Servers.DownloadServer =
            FSandbox.Server().BaseUrl() + QStringLiteral("/fault/pace/0.02/");
        ShowUpdatePage();
        RecordGrid();
        listRequests = FSandbox.RequestCount(kFileListPath);
        Child<QPushButton>(*FWindow, "btnUpdateExecute")->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Changes(501, 4).value(0).toInt() > 0 || Changes(502, 4).value(0).toInt() > 0;
            },
            20000));
    }

    void RecordGrid() {
        TFileGrid* grid = Child<TFileGrid>(*FWindow, "grdFileList");
        QObject::connect(
            grid->model(), &QAbstractItemModel::dataChanged, grid,
            [this, grid](const QModelIndex& from, const QModelIndex& to) {
                for (int r = from.row(); r <= to.row(); ++r)
                    for (int c = from.column(); c <= to.column(); ++c)
                        if (c >= 4 && !grid->Cell(c, r + 1).isEmpty())
                            FChanges[{grid->Cell(0, r + 1), c}] << grid->Cell(c, r + 1);
            });
    }
    QStringList Changes(int id, int column) const {
        const auto found = FChanges.find({QString::number(id), column});
        return found == FChanges.end() ? QStringList() : found->second;
    }

    bool WaitForRunEnd(int listRequestsBefore) {
        return QTest::qWaitFor(
            [&] {
                return !FWindow->Update()->IsUpdating() &&
                       FSandbox.RequestCount(kFileListPath) > listRequestsBefore;
            },
            60000);
    }

    TToolSandbox FSandbox;
    std::unique_ptr<TfrmUpdateMain> FWindow;
    std::map<int, qsizetype> FZipBytes;
    std::map<std::pair<QString, int>, QStringList> FChanges;
};

TEST_F(UpdatePageTest, SummaryAndPlaceholderFollowThePendingEntries) {
    struct TCase {
        const char* Name;
        std::vector<TPackage> Packages;
        QString Info;
        bool GridShown;
    };
    const TCase cases[] = {
        {"two entries",
         {{501, 10, "1.5", 10}, {502, 20, "0.25", 10}},
         QStringLiteral("2個 ： 1.75MB"),
         true},
        {"nothing pending", {}, QStringLiteral("0個 ： 0MB"), false},
        {"pending again", {{503, 10, "3", 10}}, QStringLiteral("1個 ： 3MB"), true},
    };
    ShowUpdatePage();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Publish(c.Packages);
        Child<QAction>(*FWindow, "actUpdateGetFileList")->trigger();
        EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), c.Info);
        EXPECT_EQ(Child<TFileGrid>(*FWindow, "grdFileList")->isVisible(), c.GridShown);
        EXPECT_EQ(Child<QLabel>(*FWindow, "lblAlreadyNew")->isVisible(), !c.GridShown);
        EXPECT_EQ(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled(), c.GridShown);
        EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateAbort")->isEnabled());
        EXPECT_EQ(Child<TFileGrid>(*FWindow, "grdFileList")->RowCount(),
                  static_cast<int>(c.Packages.size()) + 1);
    }
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblAlreadyNew")->text(),
              QStringLiteral("アップデート項目はありません。\r\nシステムは最新になっています。"));
}

TEST_F(UpdatePageTest, RefusedListRequestKeepsTheGrid) {
    Publish({{501, 10, "1", 10}, {502, 20, "1", 10}});
    ShowUpdatePage();
    ASSERT_EQ(GridIDs(), (QStringList{QStringLiteral("502"), QStringLiteral("501")}));
    FWindow->Update()->Setting->UserPW = QStringLiteral("wrong");
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    Child<QAction>(*FWindow, "actUpdateGetFileList")->trigger();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, FWindow->Update()->Message);
    EXPECT_FALSE(boxes.Shown()[0].Text.isEmpty());
    EXPECT_EQ(GridIDs(), (QStringList{QStringLiteral("502"), QStringLiteral("501")}));
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("2個 ： 2MB"));
}

// An update list that came as an empty body or with an error status is a failed request: the
// connection message, never "nothing pending"; the grid stays as it was.
TEST_F(UpdatePageTest, EmptyOrErrorReplyIsAFailedRequest) {
    const RefServer& server = FSandbox.Server();
    server.WriteCp932(QStringLiteral("raw/empty") + kFileListPath, {});
    server.WriteCp932(QStringLiteral("raw/list") + kFileListPath, QStringLiteral("True\r\n"));
    const std::pair<const char*, QString> cases[] = {
        {"empty 500", server.BaseUrl() + QStringLiteral("/fault/empty500")},
        {"empty body", server.BaseUrl() + QStringLiteral("/fault/raw/empty")},
        {"error status with a verdict",
         server.BaseUrl() + QStringLiteral("/fault/rawstatus/503/list")},
    };
    Publish({{501, 10, "1", 10}});
    ShowUpdatePage();
    ASSERT_EQ(GridIDs(), QStringList{QStringLiteral("501")});
    for (const auto& [name, base] : cases) {
        SCOPED_TRACE(name);
        FWindow->Update()->Setting->Servers.UpdateServer = base;
        TScriptedBoxes boxes;
        boxes.Answer(mrOK);
        Child<QAction>(*FWindow, "actUpdateGetFileList")->trigger();
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("インターネットに接続できませんでした。\r\n"
                                                        "接続を確認して起動しなおしてください。"));
        EXPECT_EQ(GridIDs(), QStringList{QStringLiteral("501")});
        EXPECT_EQ(FWindow->Update()->FileList->Count(), 1);
        EXPECT_FALSE(Child<QLabel>(*FWindow, "lblAlreadyNew")->isVisible());
        EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("1個 ： 1MB"));
    }
}

// A line of the list that cannot be read (here a title holding a backslash, which shifts the
// applied field onto a date, and the apply order onto the level the server reads) ends the
// request with the error, which the general error handler shows naming the line; the grid
// stays, the run stays off and the page stays usable.
TEST_F(UpdatePageTest, UnreadableListLineIsShownAndLeavesThePageUsable) {
    Publish({{501, 10, "1", 10}, {502, 20, "1", 10}});
    ShowUpdatePage();
    ASSERT_EQ(GridIDs(), (QStringList{QStringLiteral("502"), QStringLiteral("501")}));
    FSandbox.Server().WriteCp932(
        QStringLiteral("filelist.txt"),
        QStringLiteral("503\\2011/06/01\\12\\機能追加\\12\\\\タイ\\トル\\upd503.zip\\1\\False"
                       "\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\0\r\n"));
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    // A click, as the customer's: the error travels to the application's general handler.
    QTest::mouseClick(Child<QLabel>(*FWindow, "Image3"), Qt::LeftButton);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Caption, kTitle);
    EXPECT_EQ(boxes.Shown()[0].Text,
              QStringLiteral("サーバーから受け取ったアップデート一覧の2行目を読み取れません。\r\n"
                             "'False' は正しい日付ではありません"));
    EXPECT_EQ(GridIDs(), (QStringList{QStringLiteral("502"), QStringLiteral("501")}));
    EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
    EXPECT_TRUE(Child<QStackedWidget>(*FWindow, "pgUpdate")->isEnabled());

    // The next list read whole brings the page back.
    Publish({{504, 10, "2", 10}});
    Child<QAction>(*FWindow, "actUpdateGetFileList")->trigger();
    EXPECT_EQ(GridIDs(), QStringList{QStringLiteral("504")});
    EXPECT_TRUE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
}

// The list fetched again after a run, with a line that cannot be read: the error is shown (it
// is raised in the last worker's end hand-off, whose thread would swallow it), and the page
// stays usable.
TEST_F(UpdatePageTest, UnreadableListAfterARunIsShown) {
    Publish({{501, 10, "0.1", 1000}});
    ShowUpdatePage();
    const int listRequests = FSandbox.RequestCount(kFileListPath);
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    Child<QPushButton>(*FWindow, "btnUpdateExecute")->click();
    ASSERT_TRUE(FWindow->Update()->IsUpdating());
    FSandbox.Server().WriteCp932(
        QStringLiteral("filelist.txt"),
        QStringLiteral("502\\2011/06/01\\12\\c\\12\\\\t\\upd502.zip\\1\\maybe"
                       "\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\10\r\n"));
    ASSERT_TRUE(WaitForRunEnd(listRequests));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() == 1; }, 5000));
    EXPECT_EQ(boxes.Shown()[0].Text,
              QStringLiteral("サーバーから受け取ったアップデート一覧の2行目を読み取れません。\r\n"
                             "'maybe' は正しいブール値ではありません"));
    EXPECT_TRUE(Child<QStackedWidget>(*FWindow, "pgUpdate")->isEnabled());
    EXPECT_TRUE(QFile::exists(InstallFolder() + QStringLiteral("upd501/data.bin")));
}

TEST_F(UpdatePageTest, WholeRunShowsItsProgressAndEndsWithTheRefreshedList) {
    const std::vector<TPackage> packages = {{501, 10, "1.5", 300000},
                                            {502, 40, "0.25", 200000},
                                            {503, 20, "2", 250000},
                                            {504, 30, "0.5", 150000}};
    Publish(packages);
    ShowUpdatePage();
    ASSERT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("4個 ： 4.25MB"));
    RecordGrid();
    const int listRequests = FSandbox.RequestCount(kFileListPath);

    Child<QPushButton>(*FWindow, "btnUpdateExecute")->click();
    EXPECT_TRUE(FWindow->Update()->IsUpdating());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actUpdateAbort")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actOption")->isEnabled());
    // In the order the entries are applied, highest order first, the last row selected.
    EXPECT_EQ(GridIDs(), (QStringList{QStringLiteral("502"), QStringLiteral("504"),
                                      QStringLiteral("503"), QStringLiteral("501")}));
    EXPECT_EQ(Child<TFileGrid>(*FWindow, "grdFileList")->Cell(6, 0), QStringLiteral("状態"));

    ASSERT_TRUE(WaitForRunEnd(listRequests));
    for (const TPackage& p : packages) {
        SCOPED_TRACE(p.ID);
        const QStringList states = Changes(p.ID, 6);
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.first(), QStringLiteral("応答待ち"));
        EXPECT_EQ(states.last(), QStringLiteral("正常終了"));
        const qsizetype downloading = states.indexOf(QStringLiteral("ダウンロード中"));
        const qsizetype extracting = states.indexOf(QStringLiteral("解凍中"));
        EXPECT_GE(downloading, 0);
        EXPECT_GT(extracting, downloading);
        // Progress in kilobytes of 1000 bytes, rising to the package's size.
        const QString kilobytes = QString::number(FZipBytes[p.ID] / 1000);
        EXPECT_EQ(Changes(p.ID, 5), QStringList{kilobytes});
        const QStringList progress = Changes(p.ID, 4);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), kilobytes);
        for (qsizetype i = 1; i < progress.size(); ++i)
            EXPECT_GT(progress[i].toInt(), progress[i - 1].toInt());
        EXPECT_TRUE(QFile::exists(InstallFolder() + QStringLiteral("upd%1/data.bin").arg(p.ID)));
    }
    // The list was fetched again: nothing is pending now.
    EXPECT_EQ(FSandbox.RequestCount(kFileListPath), listRequests + 1);
    EXPECT_EQ(Child<QStackedWidget>(*FWindow, "pgUpdate")->currentIndex(), 1);
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("0個 ： 0MB"));
    EXPECT_TRUE(Child<QLabel>(*FWindow, "lblAlreadyNew")->isVisible());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateAbort")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actOption")->isEnabled());
    // Besides "nothing pending", the page says what the run did, until the user's next action.
    EXPECT_TRUE(Child<QLabel>(*FWindow, "lblRunResult")->isVisible());
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblRunResult")->text(),
              QStringLiteral("前回の実行：反映 4件、失敗 0件"));
    Child<QAction>(*FWindow, "actUpdateGetFileList")->trigger();
    EXPECT_FALSE(Child<QLabel>(*FWindow, "lblRunResult")->isVisible());
    QStringList history;
    for (const QString& line :
         FSandbox.ReadProgramFile(QStringLiteral("FileList.dat")).split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            history << line.section(u'\\', 0, 0);
    history.sort();
    EXPECT_EQ(history, (QStringList{QStringLiteral("501"), QStringLiteral("502"),
                                    QStringLiteral("503"), QStringLiteral("504")}));
}

TEST_F(UpdatePageTest, AbortShowsItsLabelThenTheBoxAndLeavesTheEntriesPending) {
    int listRequests = 0;
    ASSERT_NO_FATAL_FAILURE(StartASlowRun(listRequests));
    EXPECT_FALSE(Child<QLabel>(*FWindow, "lblUpdateAborting")->isVisible());

    TScriptedBoxes boxes;
    bool labelDuringBox = false;
    boxes.Then([&](const TMessageBoxRequest&) {
        labelDuringBox = Child<QLabel>(*FWindow, "lblUpdateAborting")->isVisible();
        return mrOK;
    });
    Child<QPushButton>(*FWindow, "btnUpdateAbort")->click();
    EXPECT_TRUE(Child<QLabel>(*FWindow, "lblUpdateAborting")->isVisible());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateAbort")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actOption")->isEnabled());
    ASSERT_TRUE(WaitForRunEnd(listRequests));

    ASSERT_EQ(boxes.Count(), 1);
    const TMessageBoxRequest& box = boxes.Shown()[0];
    EXPECT_EQ(box.Text, QStringLiteral("アップデートを中止しました。"));
    EXPECT_EQ(box.Caption, QStringLiteral("中止しました"));
    EXPECT_EQ(box.Buttons, mbOK);
    EXPECT_TRUE(labelDuringBox);
    EXPECT_FALSE(Child<QLabel>(*FWindow, "lblUpdateAborting")->isVisible());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actOption")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("2個 ： 0.8MB"));
    EXPECT_FALSE(
        FSandbox.ReadProgramFile(QStringLiteral("FileList.dat")).contains(QStringLiteral("501\\")));
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblRunResult")->text(),
              QStringLiteral("前回の実行：反映 0件、失敗 0件、中止 2件"));
    EXPECT_TRUE(Child<QLabel>(*FWindow, "lblRunResult")->isVisible());
}

// The server is down when the run starts: the failure is shown once, then the refresh's own
// failure; the run has ended, the page is ready for the next run, nothing counts as applied.
// With the server back, the next run applies every package and ends without an abort box.
TEST_F(UpdatePageTest, RunAgainstAStoppedServerEndsAndTheNextRunAppliesEverything) {
    Publish({{501, 10, "0.1", 20000}, {502, 20, "0.1", 20000}, {503, 30, "0.1", 20000}});
    FWindow->Update()->Setting->ThreadNUM = 2;
    ShowUpdatePage();
    FSandbox.Server().Stop();
    {
        TScriptedBoxes boxes;
        boxes.Answer(mrOK);
        boxes.Answer(mrOK);
        Child<QPushButton>(*FWindow, "btnUpdateExecute")->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !FWindow->Update()->IsUpdating() && boxes.Count() == 2; }, 30000));
        QTest::qWait(200); // a third box would come now
        ASSERT_EQ(boxes.Count(), 2);
        EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("ダウンロードに失敗しました"));
        EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("エラーが発生しました"));
        EXPECT_EQ(boxes.Shown()[0].Icon, miError);
        EXPECT_EQ(boxes.Shown()[0].Buttons, mbOK);
        EXPECT_EQ(boxes.Shown()[0].DefaultButton, mrOK);
        EXPECT_TRUE(boxes.Shown()[1].Text.startsWith(
            QStringLiteral("インターネットに接続できませんでした。")))
            << boxes.Shown()[1].Text.toStdString();
    }
    EXPECT_TRUE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateAbort")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actOption")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(*FWindow, "lblUpdateAborting")->isVisible());
    EXPECT_TRUE(Child<QLabel>(*FWindow, "lblRunResult")
                    ->text()
                    .startsWith(QStringLiteral("前回の実行：反映 0件")))
        << Child<QLabel>(*FWindow, "lblRunResult")->text().toStdString();
    for (int row = 1; row < Child<TFileGrid>(*FWindow, "grdFileList")->RowCount(); ++row) {
        const QString state = Child<TFileGrid>(*FWindow, "grdFileList")->Cell(6, row);
        EXPECT_TRUE(state == QStringLiteral("エラー") || state == QStringLiteral("中止"))
            << state.toStdString();
    }
    EXPECT_EQ(FWindow->Update()->FileList->PendingCount(), 3);
    const QDir temp(FWindow->Update()->Setting->TempPath);
    EXPECT_EQ(temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

    FSandbox.Server().Restart();
    const int listRequests = FSandbox.RequestCount(kFileListPath);
    TScriptedBoxes none;
    Child<QPushButton>(*FWindow, "btnUpdateExecute")->click();
    EXPECT_FALSE(Child<QLabel>(*FWindow, "lblRunResult")->isVisible());
    ASSERT_TRUE(WaitForRunEnd(listRequests));
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("0個 ： 0MB"));
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblRunResult")->text(),
              QStringLiteral("前回の実行：反映 3件、失敗 0件"));
    QStringList history;
    for (const QString& line :
         FSandbox.ReadProgramFile(QStringLiteral("FileList.dat")).split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            history << line.section(u'\\', 0, 0);
    history.sort();
    EXPECT_EQ(history,
              (QStringList{QStringLiteral("501"), QStringLiteral("502"), QStringLiteral("503")}));
}

// An abort against a slow server: the refresh that follows the run's end waits for the
// server, and the window goes on serving its events meanwhile (a timer due then runs while
// the page is still being refreshed).
TEST_F(UpdatePageTest, AbortAgainstASlowServerLeavesTheWindowServingEvents) {
    int listRequests = 0;
    ASSERT_NO_FATAL_FAILURE(StartASlowRun(listRequests));
    FSandbox.Server().WriteCp932(QStringLiteral("delay.txt"), QStringLiteral("2\r\n"));

    TScriptedBoxes boxes;
    bool timerRan = false;
    bool refreshingWhenTimerRan = false;
    boxes.Then([&](const TMessageBoxRequest& box) {
        EXPECT_EQ(box.Text, QStringLiteral("アップデートを中止しました。"));
        QTimer::singleShot(200, FWindow.get(), [&] {
            timerRan = true;
            refreshingWhenTimerRan = !Child<QStackedWidget>(*FWindow, "pgUpdate")->isEnabled();
        });
        return mrOK;
    });
    Child<QPushButton>(*FWindow, "btnUpdateAbort")->click();
    ASSERT_TRUE(WaitForRunEnd(listRequests));
    ASSERT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 10000));
    EXPECT_TRUE(refreshingWhenTimerRan) << "the timer waited until the list had come";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Child<QStackedWidget>(*FWindow, "pgUpdate")->isEnabled(); }, 10000));
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("2個 ： 0.8MB"));
    EXPECT_TRUE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
}

// Closing the window while the list is being fetched closes it once the request has returned.
TEST_F(UpdatePageTest, CloseDuringTheListRequestWaitsForIt) {
    Publish({{501, 10, "1", 1000}});
    ShowUpdatePage();
    FSandbox.Server().WriteCp932(QStringLiteral("delay.txt"), QStringLiteral("1\r\n"));
    bool closedDuringRequest = true;
    QTimer::singleShot(200, FWindow.get(), [&] {
        FWindow->close();
        closedDuringRequest = !FWindow->isVisible();
    });
    Child<QAction>(*FWindow, "actUpdateGetFileList")->trigger();
    EXPECT_FALSE(closedDuringRequest);
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblFileListInfo")->text(), QStringLiteral("1個 ： 1MB"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FWindow->isVisible(); }, 5000));
}

// An update already applied to the product and offered again (the server replays its old list)
// is not downloaded: its row says "対象外", the run applies the others, its end tells the
// reason in one box and the page counts it.
TEST_F(UpdatePageTest, AnAppliedUpdateOfferedAgainIsShownRefused) {
    TFileElement applied;
    applied.FID = 501;
    applied.FSoftID = kProduct;
    applied.FApplied = true;
    applied.FUpdateDate = DateTime::Parse(QStringLiteral("2011/06/02 10:00:00"));
    TFileList::AppendToFile(FSandbox.ProgramFolder(), applied.ToText());
    TSoftList& products = *FWindow->Update()->SoftList;
    TSoftElement& product = *products.Items(products.IndexOfID(kProduct));
    product.FLastHistoryNo = 501;
    product.FLastHistoryDate = applied.FUpdateDate;
    FSandbox.Server().WriteBytes(QStringLiteral("replay.txt"), "1");
    Publish({{501, 10, "0.1", 1000}, {502, 20, "0.1", 1000}});
    ShowUpdatePage();
    ASSERT_EQ(GridIDs(), (QStringList{QStringLiteral("502"), QStringLiteral("501")}));
    RecordGrid();
    const int listRequests = FSandbox.RequestCount(kFileListPath);
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);

    Child<QPushButton>(*FWindow, "btnUpdateExecute")->click();
    ASSERT_TRUE(WaitForRunEnd(listRequests));
    EXPECT_EQ(Changes(501, 6).value(Changes(501, 6).size() - 1), QStringLiteral("対象外"));
    EXPECT_FALSE(Changes(501, 6).contains(QStringLiteral("ダウンロード中")));
    EXPECT_EQ(Changes(502, 6).value(Changes(502, 6).size() - 1), QStringLiteral("正常終了"));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("反映しなかったアップデート"));
    EXPECT_TRUE(boxes.Shown()[0].Text.contains(
        QStringLiteral("\r\n501 タイトル501：既に反映済みのアップデートです（2011/06/02 10:00:00 "
                       "反映）\r\n")))
        << boxes.Shown()[0].Text.toStdString();
    EXPECT_EQ(boxes.Shown()[0].Icon, miError);
    EXPECT_EQ(Child<QLabel>(*FWindow, "lblRunResult")->text(),
              QStringLiteral("前回の実行：反映 1件、失敗 0件、対象外 1件"));
    EXPECT_FALSE(QFile::exists(InstallFolder() + QStringLiteral("upd501/data.bin")));
    EXPECT_TRUE(QFile::exists(InstallFolder() + QStringLiteral("upd502/data.bin")));
    QStringList history;
    for (const QString& line :
         FSandbox.ReadProgramFile(QStringLiteral("FileList.dat")).split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            history << line.section(u'\\', 0, 0);
    EXPECT_EQ(history, (QStringList{QStringLiteral("501"), QStringLiteral("502")}));
}

// What a run has for the user while it goes on (the first error, a symbol database update
// that cannot be run) is shown in an error box under the message's own caption.
TEST_F(UpdatePageTest, RunMessagesAreShownAsErrorBoxes) {
    const QString text =
        QStringLiteral("シンボルupdateが実行できません！\r\n/opt/korven9/bdb_update.exe");
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    ASSERT_TRUE(FWindow->Update()->UpdaterList->OnUserMessage);
    FWindow->Update()->UpdaterList->OnUserMessage({text, QStringLiteral("エラー発生")});
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, text);
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("エラー発生"));
    EXPECT_EQ(boxes.Shown()[0].Icon, miError);
    EXPECT_EQ(boxes.Shown()[0].Buttons, mbOK);
    EXPECT_EQ(boxes.Shown()[0].DefaultButton, mrOK);
}

TEST_F(UpdatePageTest, RunningProductRefusesTheRun) {
    // A runtime folder of the test's own, so no other program's mutexes count.
    QTemporaryDir runtimeFolder;
    const TScopedEnv runtime("XDG_RUNTIME_DIR",
                             QFile::encodeName(runtimeFolder.path()).constData());
    Publish({{501, 10, "1", 1000}});
    ShowUpdatePage();
    NamedMutex korven7("MUTEX_KORVEN7");
    ASSERT_TRUE(korven7.Held());
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    Child<QPushButton>(*FWindow, "btnUpdateExecute")->click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("Korven7が起動しています。終了してください。"));
    EXPECT_EQ(boxes.Shown()[0].Caption, kTitle);
    EXPECT_EQ(boxes.Shown()[0].Icon, miNone);
    EXPECT_FALSE(FWindow->Update()->IsUpdating());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actUpdateExecute")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actOption")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actUpdateAbort")->isEnabled());
    EXPECT_EQ(FSandbox.RequestCount(QStringLiteral("/packages/")), 0);
}

} // namespace
