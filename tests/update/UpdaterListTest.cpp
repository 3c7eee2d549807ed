// The scheduler: whole update runs against the reference server, their order and limits.

#include "UpdateRunFixture.h"

#include "common/DateTime.h"
#include "support/FileBytes.h"
#include "support/NestedLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <set>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList HistoryIds(const QStringList& lines) {
    QStringList ids;
    for (const QString& line : lines)
        ids << line.section(u'\\', 0, 0);
    return ids;
}

bool IsEnd(TUpdaterState state) {
    return state == usFinished || state == usError || state == usAborted;
}

} // namespace

using SchedulerTest = UpdateRunFixture;

// The sample packages: ZIP and LZH with sub-folders, applied in apply order into their
// products' folders, recorded in FileList.dat and in the software list.
TEST_F(SchedulerTest, AppliesSamplePackagesInApplyOrder) {
    TSoftElement* korven = AddProduct(12, "korven9");
    TSoftElement* lintra = AddProduct(15, "lintra");
    TSoftElement* morvane = AddProduct(21, "morvane");
    AddEntry(101, 12, "korven9_101.zip", 20);
    AddEntry(102, 12, "korven9_102.zip", 10);
    AddEntry(201, 15, "lintra_201.lzh", 15);
    AddEntry(301, 21, "morvane_301.zip", 25);
    AddEntry(202, 15, "lintra_202.lzh", 30)->FApplied = true; // not pending: no worker
    const double before = DateTime::Now();
    RunToCompletion();
    const double after = DateTime::Now();

    EXPECT_TRUE(FBoxes.empty());
    const QStringList history = HistoryLines();
    ASSERT_EQ(HistoryIds(history), QStringList({"102", "201", "101", "301"}));
    for (const QString& line : history) {
        TFileElement entry;
        ASSERT_TRUE(entry.ParseText(line));
        EXPECT_TRUE(entry.FApplied);
        EXPECT_GE(entry.FUpdateDate, before - 1.0 / 86400);
        EXPECT_LE(entry.FUpdateDate, after + 1.0 / 86400);
    }
    // 101 applied after 102: its readme is the one in place.
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "korven9/readme.txt"),
              QByteArray("Korven9 update 101\r\n"));
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "korven9/bin/solid.cfg"),
              QByteArray("solid=2\r\n"));
    EXPECT_EQ(ReadAll(InstallFolder("lintra") + "lintra/csv/format.txt"), QByteArray("csv=1\r\n"));
    EXPECT_EQ(ReadAll(InstallFolder("morvane") + "morvane/view/display.txt"),
              QByteArray("Morvane display 301\r\n"));
    EXPECT_FALSE(QFileInfo::exists(InstallFolder("lintra") + "lintra/verify"));

    EXPECT_EQ(korven->FLastHistoryNo, 102);
    EXPECT_EQ(lintra->FLastHistoryNo, 201);
    EXPECT_EQ(morvane->FLastHistoryNo, 301);
    // The date moves with every applied package, also when the number does not grow.
    TFileElement last;
    ASSERT_TRUE(last.ParseText(history[2]));
    EXPECT_NEAR(korven->FLastHistoryDate, last.FUpdateDate, 1.0 / 86400);
    for (int i = 0; i < FFileList.Count(); ++i)
        EXPECT_TRUE(FFileList.Items(i)->FApplied);

    QStringList reports = ReportLines();
    reports.sort();
    EXPECT_EQ(reports, QStringList({"qxuser,2011/06/01,101", "qxuser,2011/06/01,102",
                                    "qxuser,2011/06/01,201", "qxuser,2011/06/01,301"}));
}

// At most ThreadNUM workers alive, started in item order; the next starts only when one ended.
class ThreadLimitTest : public UpdateRunFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ThreadLimitTest, KeepsTheLimitAndStartsInOrder) {
    const int limit = GetParam();
    FSetting.ThreadNUM = limit;
    AddProduct(12, "korven9");
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("six%1.zip").arg(i);
        AddEntry(500 + i, 12, name, i);
        AddPackage(name, TestArchive::Zip({{QStringLiteral("six/%1.bin").arg(i),
                                            TestArchive::Noise(limit > 1 ? 2000000 : 20000, i)}}));
    }
    // For a limit above one, workers must overlap: each package takes about two seconds at
    // 1 MB/s, longer than the start of four workers. One worker at a time needs no pacing: a
    // second worker started too early would still show as overlapping, since the first one's
    // end is handled on the main thread, which sleeps between two starts.
    if (limit > 1)
        SetDownloadPath("/fault/pace/1/");
    RunToCompletion();

    // Alive: from a worker's first notification to the notification of its end state.
    std::set<int> alive;
    size_t most = 0;
    std::vector<int> startOrder;
    std::map<int, size_t> startIndex, endIndex;
    for (size_t i = 0; i < FSeen.size(); ++i) {
        const auto& s = FSeen[i];
        if (!startIndex.count(s.ID)) {
            startIndex[s.ID] = i;
            startOrder.push_back(s.ID);
            alive.insert(s.ID);
            most = std::max(most, alive.size());
        }
        if (IsEnd(s.State) && !endIndex.count(s.ID)) {
            endIndex[s.ID] = i;
            alive.erase(s.ID);
        }
    }
    EXPECT_EQ(most, static_cast<size_t>(limit));
    EXPECT_EQ(startOrder, std::vector<int>({500, 501, 502, 503, 504, 505}));
    for (int id = 500 + limit; id < 506; ++id) {
        const bool someEnded = std::any_of(endIndex.begin(), endIndex.end(), [&](const auto& e) {
            return e.first < id && e.second < startIndex[id];
        });
        EXPECT_TRUE(someEnded) << id << " started before any earlier worker had ended";
    }
    // The recorded start times, in order: the pause between starts is for the benchmark's eyes.
    for (int id = 501; id < 506; ++id)
        EXPECT_LT(DownloadStart(id - 1), DownloadStart(id));
    EXPECT_EQ(HistoryIds(HistoryLines()), QStringList({"500", "501", "502", "503", "504", "505"}));
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreadLimitTest, ::testing::Values(1, 4));

// The head is slow, the second is fast: the second waits as ready until the head has ended.
TEST_F(SchedulerTest, FastSecondWaitsForSlowHead) {
    FSetting.ThreadNUM = 2;
    AddProduct(12, "korven9");
    AddEntry(601, 12, "head601.zip", 1);
    AddEntry(602, 12, "fast602.zip", 2);
    AddPackage("head601.zip",
               TestArchive::Zip({{"head/noise.bin", TestArchive::Noise(3000000, 1)}}));
    AddPackage("fast602.zip", TestArchive::Zip({{"fast/x.txt", "x"}}));
    SetDownloadPath("/fault/pace/1/");
    RunToCompletion();

    auto firstIndex = [this](int id, TUpdaterState state) {
        for (size_t i = 0; i < FSeen.size(); ++i)
            if (FSeen[i].ID == id && FSeen[i].State == state)
                return static_cast<long>(i);
        return -1L;
    };
    const long secondReady = firstIndex(602, usReady);
    const long headReady = firstIndex(601, usReady);
    const long headFinished = firstIndex(601, usFinished);
    const long secondExtracting = firstIndex(602, usExtracting);
    ASSERT_GE(secondReady, 0);
    ASSERT_GE(headFinished, 0);
    EXPECT_LT(secondReady, headReady) << "the second was downloaded first";
    EXPECT_GT(secondExtracting, headFinished) << "and applied only after the head";
    EXPECT_EQ(HistoryIds(HistoryLines()), QStringList({"601", "602"}));
}

// The first error stops the run: one message, what was applied before stays applied.
TEST_F(SchedulerTest, CorruptArchiveStopsTheRun) {
    FSetting.ThreadNUM = 1;
    AddProduct(12, "korven9");
    AddEntry(701, 12, "korven9_101.zip", 1);
    AddEntry(702, 12, "broken702.zip", 2);
    AddEntry(703, 12, "korven9_104.zip", 3);
    // A byte of the stored data flipped: the checksum no longer matches.
    QByteArray broken = TestArchive::Zip({{"broken/data.bin", TestArchive::Noise(5000, 7)}});
    broken[200] = static_cast<char>(broken[200] ^ 0xFF);
    AddPackage("broken702.zip", broken);
    RunToCompletion();

    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("エラーが発生しました"));
    EXPECT_TRUE(FBoxes[0].Text.startsWith(QStringLiteral("SevenZip")))
        << FBoxes[0].Text.toStdString();
    EXPECT_EQ(FList->Message(), FBoxes[0].Text);
    EXPECT_EQ(HistoryIds(HistoryLines()), QStringList({"701"}));
    EXPECT_EQ(FinalState(701), usFinished);
    EXPECT_EQ(FinalState(703), usAborted);
    EXPECT_FALSE(QFileInfo::exists(InstallFolder("korven9") + "korven9/extra"));
    EXPECT_FALSE(FFileList.Items(FFileList.IndexOfID(702))->FApplied);
}

// While the error message is out (a window shows it in a modal box), the other workers'
// notifications and ends are handled inside it; the failed worker itself leaves the lists only
// once the event has returned.
TEST_F(SchedulerTest, OtherWorkersEndWhileTheErrorBoxIsOpen) {
    FSetting.ThreadNUM = 3;
    AddProduct(12, "korven9");
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("long%1.zip").arg(i);
        AddEntry(1100 + i, 12, name, i);
        AddPackage(name, TestArchive::Zip({{"long/n.bin", TestArchive::Noise(3000000, i)}}));
    }
    AddEntry(1102, 12, "../fails1102.zip", 2); // refused at once, as the third to start
    SetDownloadPath("/fault/pace/1/");
    int countWhenAnswered = -1;
    FList->OnUserMessage = [this, &countWhenAnswered](const TUserMessage& message) {
        FBoxes.push_back(message);
        RunNestedLoopUntil([this] { return FList->Count() == 1; }, std::chrono::seconds(60));
        countWhenAnswered = FList->Count();
    };
    RunToCompletion();

    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("エラーが発生しました"));
    EXPECT_EQ(countWhenAnswered, 1) << "both other workers ended while the box was open";
    EXPECT_EQ(FinalState(1100), usAborted);
    EXPECT_EQ(FinalState(1101), usAborted);
    EXPECT_EQ(FCompleted, 1);
    EXPECT_TRUE(HistoryLines().isEmpty());
}

// A window may open a box of its own when it learns of a worker's end; another worker's end
// handled inside that box ends the run there, and the run is still completed only once.
TEST_F(SchedulerTest, RunCompletesOnceWhenAnEndIsHandledInsideAnother) {
    FSetting.ThreadNUM = 2;
    AddProduct(12, "korven9");
    AddEntry(1201, 12, "first1201.zip", 1);
    AddEntry(1202, 12, "second1202.zip", 2);
    AddPackage("first1201.zip", TestArchive::Zip({{"first/x.txt", "1"}}));
    AddPackage("second1202.zip", TestArchive::Zip({{"second/x.txt", "2"}}));
    const QString windowsBox = QStringLiteral("ウィンドウの確認");
    auto inItems = [this](const TUpdaterElement* worker) {
        for (int i = 0; i < FList->Count(); ++i)
            if (FList->Items(i) == worker)
                return true;
        return false;
    };
    bool boxShown = false;
    FList->OnStateChange = [&](TUpdaterElement* w) {
        FSeen.push_back(
            {w->ID(), w->State(), w->Received(), w->TotalSize(), std::chrono::steady_clock::now()});
        if (!boxShown && !inItems(w)) { // the end of a worker, told after it left the list
            boxShown = true;
            ShowMessageBox(QStringLiteral("終了しました"), windowsBox, miInformation, mbOK, mrOK);
        }
    };
    int countWhenAnswered = -1;
    std::vector<TMessageBoxRequest> boxes;
    SetMessageBoxAnswerer([&](const TMessageBoxRequest& request) {
        boxes.push_back(request);
        if (request.Caption == windowsBox) {
            RunNestedLoopUntil([this] { return FList->Count() == 0; }, std::chrono::seconds(60));
            countWhenAnswered = FList->Count();
        }
        return request.DefaultButton;
    });
    RunToCompletion();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_EQ(countWhenAnswered, 0) << "the second worker ended while the box was open";
    EXPECT_EQ(FCompleted, 1);
    EXPECT_EQ(HistoryIds(HistoryLines()), QStringList({"1201", "1202"}));
}

// A run started without workers has nothing that would ever end it: it completes at once,
// once, and leaves nothing active (navigation and closing are free, the page usable).
TEST_F(SchedulerTest, RunWithoutWorkersCompletesAtOnce) {
    FList->BuildWorkers();
    FList->Start();
    EXPECT_FALSE(FList->Active());
    EXPECT_EQ(FCompleted, 1);
    FList->Abort(); // nothing left to stop, no second end
    EXPECT_FALSE(FList->Active());
    EXPECT_EQ(FCompleted, 1);
}

// Aborting a run of several workers: each ends, nothing more is applied, the run completes.
TEST_F(SchedulerTest, AbortEndsEveryWorker) {
    FSetting.ThreadNUM = 2;
    AddProduct(12, "korven9");
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("stall%1.zip").arg(i);
        AddEntry(800 + i, 12, name, i);
        AddPackage(name, TestArchive::Zip({{"stall/n.bin", TestArchive::Noise(100000, i)}}));
    }
    SetDownloadPath("/fault/stall/60/");
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([this] {
        return std::count_if(FSeen.begin(), FSeen.end(), [](const auto& s) {
                   return s.State == usDownloading && s.Received > 0;
               }) > 0;
    });
    FList->Abort();
    WaitUntil([this] { return FCompleted > 0; });
    for (int id = 800; id < 804; ++id)
        EXPECT_EQ(FinalState(id), usAborted) << id;
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "802")) << "never started, never touched disk";
    // The partial packages of the two that were downloading went with the run's end.
    EXPECT_EQ(QDir(TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    for (int id = 800; id < 804; ++id)
        EXPECT_FALSE(FFileList.Items(FFileList.IndexOfID(id))->FApplied) << id;
}

// Destroying the scheduler during a run aborts it and returns once every worker has ended.
TEST_F(SchedulerTest, DestroyedDuringRunLeavesNoWorkerBehind) {
    FSetting.ThreadNUM = 2;
    AddProduct(12, "korven9");
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("gone%1.zip").arg(i);
        AddEntry(900 + i, 12, name, i);
        AddPackage(name, TestArchive::Zip({{"gone/n.bin", TestArchive::Noise(100000, i)}}));
    }
    SetDownloadPath("/fault/stall/60/");
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([this] { return !SeenOf(900).empty() && SeenOf(900).back().Received > 0; });
    FList.reset();
    EXPECT_EQ(TWorkerThread::LiveThreads(), 0);
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_EQ(QDir(TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
        << "work folders left behind at shutdown";
}

// Destroying the scheduler gives up on a worker that does not end in time: it names the worker
// on stderr and returns; the worker ends later on its own and reaches nothing of the run.
TEST_F(SchedulerTest, DestroyedWithAWorkerThatDoesNotEndInTime) {
    FSetting.ThreadNUM = 1;
    AddProduct(12, "korven9");
    AddEntry(1301, 12, "pkg1301.zip", 1);
    AddPackage("pkg1301.zip", TestArchive::Zip({{"x/x.txt", "x"}}));
    // The download report hangs for eight seconds in the middle of its reply: far past the
    // one-second deadline, even on a busy machine.
    const QString report = QStringLiteral("/~zizudor/verup_access7/veruplogins.php3");
    FServer->WriteBytes("packages" + report, "OK\r\n");
    FSetting.Servers.UpdateServer = FServer->BaseUrl() + "/fault/stall/8";
    FList->ShutdownWait = 1;
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([&] { return FServer->LogLines("requests.log").join(u'\n').contains(report); });
    const size_t seen = FSeen.size();

    ::testing::internal::CaptureStderr();
    FList.reset();
    const QString said = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(TWorkerThread::LiveThreads(), 1) << "returned while the worker was still reporting";
    EXPECT_TRUE(said.contains(QStringLiteral("1301")) &&
                said.contains(QStringLiteral("ダウンロード中")))
        << said.toStdString();

    WaitUntil([] { return TWorkerThread::LiveThreads() == 0; });
    EXPECT_EQ(FSeen.size(), seen);
    EXPECT_EQ(FCompleted, 0);
    EXPECT_TRUE(HistoryLines().isEmpty());
}

// An abort that comes while a worker is in a given state (given as the worker tells it, so
// the abort lands exactly there): the run completes once, each package either applied and
// recorded or left pending, no work folder stays, and the next run applies exactly the rest.
TEST_F(SchedulerTest, AbortInEveryStateLeavesTheRestForTheNextRun) {
    const TUpdaterState states[] = {usWaiting,    usDownloading, usReady,
                                    usExtracting, usApplying,    usDBUpdating};
    for (const TUpdaterState state : states) {
        SCOPED_TRACE(UpdaterStateCaption(state).toStdString());
        FSeen.clear();
        FCompleted = 0;
        FFileList.Clear();
        FSoftList.Clear();
        FSetting.ThreadNUM = 2;
        const QString folder = QStringLiteral("state%1").arg(static_cast<int>(state));
        AddProduct(12, folder);
        // The symbol package runs the product's updater, so its worker spends a while in
        // "ＤＢ更新中"; the updater here does nothing.
        WriteFile(InstallFolder(folder) + "bdb_update.exe", "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(InstallFolder(folder) + "bdb_update.exe",
                              QFile::ReadOwner | QFile::ExeOwner);
        const int first = 1400 + 10 * static_cast<int>(state);
        const QStringList names = {QStringLiteral("Symbol_UpDate_%1.zip").arg(first),
                                   QStringLiteral("p%1.zip").arg(first + 1),
                                   QStringLiteral("p%1.zip").arg(first + 2)};
        for (int i = 0; i < 3; ++i) {
            AddEntry(first + i, 12, names[i], i);
            AddPackage(names[i], TestArchive::Zip({{QStringLiteral("s%1/n.bin").arg(i),
                                                    TestArchive::Noise(30000, i)}}));
        }
        bool aborted = false;
        FList->OnStateChange = [&](TUpdaterElement* w) {
            FSeen.push_back({w->ID(), w->State(), w->Received(), w->TotalSize(),
                             std::chrono::steady_clock::now()});
            if (!aborted && w->State() == state) {
                aborted = true;
                FList->Abort();
            }
        };
        RunToCompletion();
        ASSERT_TRUE(aborted);
        EXPECT_EQ(FCompleted, 1);
        EXPECT_TRUE(FBoxes.empty());

        QStringList applied, pending;
        for (int i = 0; i < 3; ++i) {
            const TFileElement& entry = *FFileList.Items(FFileList.IndexOfID(first + i));
            (entry.FApplied ? applied : pending) << QString::number(entry.FID);
            if (FinalState(entry.FID) == usFinished) {
                EXPECT_TRUE(entry.FApplied) << entry.FID;
            }
        }
        QStringList recorded = HistoryIds(HistoryLines());
        recorded.sort();
        EXPECT_EQ(recorded, applied) << "recorded exactly what is marked applied";
        EXPECT_EQ(FList->LastRun().Applied, applied.size());
        EXPECT_EQ(FList->LastRun().Applied + FList->LastRun().Aborted + FList->LastRun().Failed, 3);
        EXPECT_EQ(QDir(TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());

        // The next run starts clean: a worker for every entry not applied, all applied now.
        FList->OnStateChange = [this](TUpdaterElement* w) {
            FSeen.push_back({w->ID(), w->State(), w->Received(), w->TotalSize(),
                             std::chrono::steady_clock::now()});
        };
        FCompleted = 0;
        FList->BuildWorkers();
        EXPECT_EQ(FList->Count(), pending.size());
        if (FList->Count() > 0)
            RunToCompletion();
        recorded = HistoryIds(HistoryLines());
        recorded.sort();
        EXPECT_EQ(recorded, (QStringList{QString::number(first), QString::number(first + 1),
                                         QString::number(first + 2)}));
        EXPECT_TRUE(FBoxes.empty());
        QFile::remove(DataFolder() + "FileList.dat");
    }
}

// The server goes away in the middle of the downloads of several workers: the first failure
// is shown once and stops the run, the others end without a box of their own, nothing is
// marked applied, no work folder stays; with the server back the next run applies everything.
TEST_F(SchedulerTest, ServerStoppedMidDownloadThenBackForTheNextRun) {
    FSetting.ThreadNUM = 3;
    AddProduct(12, "korven9");
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("outage%1.zip").arg(i);
        AddEntry(1500 + i, 12, name, i);
        AddPackage(name, TestArchive::Zip({{QStringLiteral("outage/%1.bin").arg(i),
                                            TestArchive::Noise(100000, i)}}));
    }
    SetDownloadPath("/fault/stall/60/");
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([this] {
        int started = 0;
        for (int id = 1500; id < 1503; ++id)
            started += !SeenOf(id).empty() && SeenOf(id).back().Received > 0;
        return started == 3;
    });
    FServer->Stop();
    WaitUntil([this] { return FCompleted > 0; });
    EXPECT_FALSE(FList->Active());
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("ダウンロードに失敗しました"));
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("エラーが発生しました"));
    int failed = 0;
    for (int id = 1500; id < 1504; ++id) {
        EXPECT_FALSE(FFileList.Items(FFileList.IndexOfID(id))->FApplied) << id;
        EXPECT_TRUE(FinalState(id) == usError || FinalState(id) == usAborted) << id;
        failed += FinalState(id) == usError;
    }
    EXPECT_GE(failed, 1);
    EXPECT_EQ(FList->LastRun().Applied, 0);
    EXPECT_EQ(FList->LastRun().Failed, failed);
    EXPECT_EQ(QDir(TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    FServer->Restart();
    SetDownloadPath("/packages/");
    FBoxes.clear();
    FCompleted = 0;
    FSeen.clear();
    RunToCompletion();
    EXPECT_TRUE(FBoxes.empty());
    for (int id = 1500; id < 1504; ++id)
        EXPECT_EQ(FinalState(id), usFinished) << id;
    QStringList recorded = HistoryIds(HistoryLines());
    recorded.sort();
    EXPECT_EQ(recorded, QStringList({"1500", "1501", "1502", "1503"}));
}

// A temporary folder that may not be used refuses every download thread alike: the user
// hears of it once per run.
TEST_F(SchedulerTest, RefusedTemporaryFolderIsShownOncePerRun) {
    FSetting.ThreadNUM = 2;
    AddProduct(12, "korven9");
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("open%1.zip").arg(i);
        AddEntry(1600 + i, 12, name, i);
        AddPackage(name, TestArchive::Zip({{"open/x.txt", "x"}}));
    }
    const QString open = FRoot.path() + "/open-temp/";
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::WriteOther |
                                                QFile::ExeOther));
    FSetting.TempPath = open;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        FBoxes.clear();
        FCompleted = 0;
        RunToCompletion();
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_TRUE(FBoxes[0].Text.contains(QStringLiteral("他のユーザーもアクセスできます")))
            << FBoxes[0].Text.toStdString();
        EXPECT_EQ(FList->LastRun().Applied, 0);
    }
}

// An update already applied to its product (its history line, a last number not below it) is
// refused at the start of the run: no download, no report, no history line, the product's
// files as they were; the rest of the run goes on, and the refusals are told once at its end.
// A rollback that set the product back below the update lets it be applied again, also when
// the run applies a larger number of the product first.
struct TRefusalCase {
    const char* Name;
    std::vector<std::pair<int, int>> History; // product, update number, applied before the run
    int KorvenLast;                           // the products' last numbers at the start
    int LintraLast;
    std::map<int, TUpdaterState> Want;
    QStringList WantHistory; // FileList.dat afterwards
};

void PrintTo(const TRefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class RefusalTest : public UpdateRunFixture, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(RefusalTest, AppliedUpdatesAreRefusedUntilSetBack) {
    const TRefusalCase& c = GetParam();
    for (const auto& [soft, id] : c.History) {
        TFileElement line;
        line.FID = id;
        line.FSoftID = soft;
        line.FApplied = true;
        line.FUpdateDate = DateTime::Parse(QStringLiteral("2011/06/01 10:00:00"));
        TFileList::AppendToFile(DataFolder(), line.ToText());
    }
    const QStringList before = HistoryLines();
    TSoftElement* korven = AddProduct(12, "korven9");
    TSoftElement* lintra = AddProduct(15, "lintra");
    korven->FLastHistoryNo = c.KorvenLast;
    lintra->FLastHistoryNo = c.LintraLast;
    // A rollback dates the product at its own moment, after the lines it sets back.
    korven->FLastHistoryDate = lintra->FLastHistoryDate = DateTime::Now();
    AddEntry(101, 12, "korven9_101.zip", 20);
    AddEntry(102, 12, "korven9_102.zip", 10);
    AddEntry(201, 15, "lintra_201.lzh", 15);
    RunToCompletion();

    std::map<int, TUpdaterState> ended;
    for (const int id : {101, 102, 201})
        ended[id] = FinalState(id);
    EXPECT_EQ(ended, c.Want);
    EXPECT_EQ(HistoryIds(HistoryLines().mid(before.size())), c.WantHistory);
    EXPECT_EQ(HistoryLines().mid(0, before.size()), before);

    QStringList reported;
    for (const QString& report : ReportLines())
        reported << report.section(u',', 2);
    reported.sort();
    QStringList applied;
    int refused = 0;
    QStringList box;
    for (const auto& [id, state] : c.Want) {
        const TFileElement& entry = *FFileList.Items(FFileList.IndexOfID(id));
        if (state == usFinished) {
            applied << QString::number(id);
            EXPECT_TRUE(entry.FApplied) << id;
        } else {
            ++refused;
            // The entry stays pending: it was not applied by this run.
            EXPECT_FALSE(entry.FApplied) << id;
            box << QStringLiteral("%1 タイトル%1：既に反映済みのアップデートです（2011/06/01 "
                                  "10:00:00 反映）")
                       .arg(id);
        }
    }
    EXPECT_EQ(reported, applied);
    EXPECT_EQ(FList->LastRun().Refused, refused);
    EXPECT_EQ(FList->LastRun().Applied, applied.size());
    if (refused == 0) {
        EXPECT_TRUE(FBoxes.empty());
    } else {
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("反映しなかったアップデート"));
        // The header, one line per refused entry in the order the workers ended, the way back.
        QStringList lines = FBoxes[0].Text.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), refused + 2) << FBoxes[0].Text.toStdString();
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("次のアップデートは反映しませんでした。"));
        EXPECT_TRUE(lines.takeLast().contains(QStringLiteral("「履歴から探す」")));
        lines.sort();
        EXPECT_EQ(lines, box);
    }
    if (c.Want.at(201) == usRefused)
        EXPECT_FALSE(QFileInfo::exists(InstallFolder("lintra") + "lintra"));
    else
        EXPECT_EQ(ReadAll(InstallFolder("lintra") + "lintra/csv/format.txt"),
                  QByteArray("csv=1\r\n"));
    // The last numbers the run recorded are in the software list on the disk at once (a run
    // that recorded nothing saved nothing).
    TSoftList saved;
    ASSERT_EQ(saved.LoadFromFile(DataFolder()), !applied.isEmpty());
    if (applied.isEmpty())
        return;
    EXPECT_EQ(saved.Items(saved.IndexOfID(12))->FLastHistoryNo, korven->FLastHistoryNo);
    EXPECT_EQ(saved.Items(saved.IndexOfID(15))->FLastHistoryNo, lintra->FLastHistoryNo);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RefusalTest,
    ::testing::Values(
        TRefusalCase{"OfferedAgain",
                     {{15, 201}},
                     0,
                     201,
                     {{101, usFinished}, {102, usFinished}, {201, usRefused}},
                     {"102", "101"}},
        TRefusalCase{"AllOfferedAgain",
                     {{12, 102}, {12, 101}, {15, 201}},
                     102,
                     201,
                     {{101, usRefused}, {102, usRefused}, {201, usRefused}},
                     {}},
        // 102 applies first and raises the number above 101, which was set back all the same.
        TRefusalCase{"RolledBackToTheInitialState",
                     {{12, 102}, {12, 101}, {15, 201}},
                     0,
                     0,
                     {{101, usFinished}, {102, usFinished}, {201, usFinished}},
                     {"102", "201", "101"}},
        TRefusalCase{"RolledBackToAnEarlierEntry",
                     {{12, 101}, {12, 102}},
                     101,
                     0,
                     {{101, usRefused}, {102, usFinished}, {201, usFinished}},
                     {"102", "201"}}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) {
        return std::string(info.param.Name);
    });
