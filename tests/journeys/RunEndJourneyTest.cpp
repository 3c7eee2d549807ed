// Update runs that meet a server outage or a slow server, on a real X server: each run ends,
// the page is usable again at once, and the next run, with the server back, applies every
// package the broken one did not.

#include "app/Update.h"
#include "app/ui/MainWindow.h"
#include "settings/UTSetting.h"
#include "support/FileBytes.h"
#include "support/ui/Child.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"
#include "update/FileList.h"
#include "update/ui/FileGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Requests to this path are counted to recognise the end of the second run: the count is taken
// before the click and must have grown afterwards.
const QString kFileListPath = QStringLiteral("/~zizudor/verup_access7/filelist.php3");
// This text and the two below are compared with startsWith, so whatever a box says after them is
// left open.
const QString kDownloadFailed = QStringLiteral("ダウンロードに失敗しました");
const QString kNoConnection = QStringLiteral("インターネットに接続できませんでした。");
const QString kAborted = QStringLiteral("アップデートを中止しました。");

enum class TOutage {
    DownBeforeTheRun,       // stopped before "アップデートの実行"
    StoppedDuringDownloads, // stopped while several workers download
    SlowServerAbort,        // every reply late (delay.txt), the run aborted while downloading
};

// The size of Boxes counts three times: as the number of answers scripted, as the number of boxes
// waited for, and as the number still there after a further pause.
struct TCase {
    const char* Name;
    TOutage Outage;
    // The texts of the boxes the broken run shows, in order (the start of each text).
    QStringList Boxes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TCase;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Name;
}

class RunEndJourney : public ::testing::TestWithParam<TCase> {};

// Takes the text before the first backslash of each CRLF-separated line, so a line "101\..." gives
// "101". Sorting makes the result independent of the order in which packages were applied.
QStringList HistoryIds(const TToolSandbox& sandbox) {
    QStringList ids;
    for (const QString& line :
         sandbox.ReadProgramFile(QStringLiteral("FileList.dat")).split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            ids << line.section(u'\\', 0, 0);
    ids.sort();
    return ids;
}

// A row that has received a piece of its package (the state is shown with each piece).
bool ShowsProgress(const TfrmUpdateMain& w) {
    // Row 0 is passed over, as in the other reads of this grid, and one matching row is enough.
    for (int row = 1; row < Child<TFileGrid>(w, "grdFileList")->RowCount(); ++row)
        if (Child<TFileGrid>(w, "grdFileList")->Cell(6, row) == QStringLiteral("ダウンロード中"))
            return true;
    return false;
}

} // namespace

TEST_P(RunEndJourney, RunEndsAndTheNextRunAppliesEverything) {
    const TCase& c = GetParam();
    TToolSandbox sandbox;
    // With UpdateID=1001 the reference server has no newer tool to offer, so no question about the
    // tool's own update gets in before the boxes are scripted.
    sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                           QStringLiteral("FirstBoot=0"), QStringLiteral("ThreadNUM=3"),
                           QStringLiteral("UpdateID=1001")});
    const QString korven = sandbox.InstallProduct(QStringLiteral("Korven9"));
    WriteFile(korven + QStringLiteral("bdb_update.exe"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(korven + QStringLiteral("bdb_update.exe"),
                          QFile::ReadOwner | QFile::ExeOwner);
    RefServer& server = sandbox.Server();

    auto w = std::make_unique<TfrmUpdateMain>();
    w->RunStartupOnFirstActivation();
    w->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return w->Update()->Setting->LoginOK && QApplication::activeModalWidget() == nullptr;
        },
        60000));
    Child<QToolButton>(*w, "btnUpdate")->click();
    QTest::mouseClick(Child<QLabel>(*w, "Image3"), Qt::LeftButton);
    // The action becomes enabled once there is something to run, so the pending count below is
    // read only after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QAction>(*w, "actUpdateExecute")->isEnabled(); },
                                60000));
    ASSERT_EQ(w->Update()->FileList->PendingCount(), 3); // 101, 102, 103 of Korven9
    // A reference, not a copy: the download address assigned through it is the one the window's
    // next run uses. It must not be used after w.reset().
    TUTSetting& setting = *w->Update()->Setting;
    // Downloads held half-way, so that the outage or the abort finds them running.
    if (c.Outage != TOutage::DownBeforeTheRun)
        setting.Servers.DownloadServer = server.BaseUrl() + QStringLiteral("/fault/stall/30/");

    {
        // The block ends this script before the second run creates its own, which then starts
        // counting from zero.
        TScriptedBoxes boxes;
        for (qsizetype i = 0; i < c.Boxes.size(); ++i)
            boxes.Answer(mrOK);
        if (c.Outage == TOutage::DownBeforeTheRun)
            server.Stop();
        Child<QPushButton>(*w, "btnUpdateExecute")->click();
        if (c.Outage != TOutage::DownBeforeTheRun) {
            // Without this wait the stop or the abort could come before any package had begun to
            // download, and the case would test something else.
            ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsProgress(*w); }, 30000));
            if (c.Outage == TOutage::StoppedDuringDownloads) {
                server.Stop();
            } else {
                // Written before the abort click, so the replies are already late when the run has
                // to wind up.
                server.WriteCp932(QStringLiteral("delay.txt"), QStringLiteral("1\r\n"));
                Child<QPushButton>(*w, "btnUpdateAbort")->click();
            }
        }
        // All three conditions are needed together, since the run may be over before its last box
        // has been shown or the page enabled again.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !w->Update()->IsUpdating() &&
                       boxes.Count() == static_cast<int>(c.Boxes.size()) &&
                       Child<QStackedWidget>(*w, "pgUpdate")->isEnabled();
            },
            60000));
        QTest::qWait(300); // a further box would come now
        // Fatal on a mismatch, because the loop below indexes Shown() by the expected size.
        ASSERT_EQ(boxes.Count(), static_cast<int>(c.Boxes.size()));
        for (qsizetype i = 0; i < c.Boxes.size(); ++i)
            EXPECT_TRUE(boxes.Shown()[i].Text.startsWith(c.Boxes[i]))
                << boxes.Shown()[i].Text.toStdString();
    }
    // The run has ended and the page is ready for the next one.
    EXPECT_TRUE(Child<QAction>(*w, "actUpdateExecute")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*w, "actUpdateAbort")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*w, "actOption")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(*w, "lblUpdateAborting")->isVisible());
    EXPECT_TRUE(Child<QLabel>(*w, "lblRunResult")->isVisible());
    EXPECT_TRUE(Child<QLabel>(*w, "lblRunResult")
                    ->text()
                    .startsWith(QStringLiteral("前回の実行：反映 0件")))
        << Child<QLabel>(*w, "lblRunResult")->text().toStdString();
    EXPECT_EQ(w->Update()->FileList->PendingCount(), 3);
    EXPECT_TRUE(HistoryIds(sandbox).isEmpty());
    // Only folders are looked at; without NoDotAndDotDot the list would hold "." and ".." and
    // never be empty.
    EXPECT_EQ(QDir(setting.TempPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList())
        << "work folders of the packages not applied";

    // The server back, at full speed.
    if (c.Outage == TOutage::SlowServerAbort)
        QFile::remove(server.DataDir() + QStringLiteral("/delay.txt"));
    else
        server.Restart();
    // Set for every case and after the restart, replacing the stalling address that would hold the
    // downloads again.
    setting.Servers.DownloadServer = server.BaseUrl() + QStringLiteral("/packages/");
    const int listRequests = sandbox.RequestCount(kFileListPath);
    TScriptedBoxes none;
    Child<QPushButton>(*w, "btnUpdateExecute")->click();
    // IsUpdating() alone could be false before the run has got going; the additional list request
    // shows that the page has been refreshed after it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !w->Update()->IsUpdating() &&
                   sandbox.RequestCount(kFileListPath) > listRequests &&
                   Child<QStackedWidget>(*w, "pgUpdate")->isEnabled();
        },
        60000));
    EXPECT_EQ(none.Count(), 0) << "no abort box after a run nobody aborted";
    EXPECT_EQ(HistoryIds(sandbox), (QStringList{"101", "102", "103"}));
    EXPECT_TRUE(Child<QLabel>(*w, "lblAlreadyNew")->isVisible());
    // Compared whole, unlike the first run's result, so a single failed package fails the test.
    EXPECT_EQ(Child<QLabel>(*w, "lblRunResult")->text(),
              QStringLiteral("前回の実行：反映 3件、失敗 0件"));
    EXPECT_FALSE(Child<QAction>(*w, "actUpdateExecute")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*w, "actUpdateAbort")->isEnabled());

    // The window goes before the sandbox whose files and server it uses; on an early return the
    // declaration order gives the same sequence.
    w->close();
    w.reset();
}

// The lambda puts Name at the end of each test's name, as in ".../SlowServerAbort", so names must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Outages, RunEndJourney,
    ::testing::Values(
        TCase{"DownBeforeTheRun", TOutage::DownBeforeTheRun, {kDownloadFailed, kNoConnection}},
        TCase{"StoppedDuringDownloads",
              TOutage::StoppedDuringDownloads,
              {kDownloadFailed, kNoConnection}},
        TCase{"SlowServerAbort", TOutage::SlowServerAbort, {kAborted}}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });
