// Closing the tool during an update run: the update manager's destructor aborts the run and
// lets its workers end before it saves and frees what they work on.

#include "UpdateRunFixture.h"

#include "app/Update.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

// Destroys the manager while entry 951 is still downloading and entry 950 is already applied, then
// reads the software list and the history back from disk. Only 950 may have left a mark on the
// product.
TEST(UpdateShutdownTest, DestroyingTheManagerDuringARunSavesWhatWasApplied) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program = root.path() + "/program/";
    const QString install = root.path() + "/korven9/";
    QDir().mkpath(program);
    QDir().mkpath(install);
    // Declared before the manager, as the server is, so both outlive it and are still there while
    // its destructor ends the run and saves.
    const TScopedEnv programDir("QX_PROGRAM_DIR", QFile::encodeName(program).constData());
    RefServer server;
    server.WriteBytes("packages/slow951.zip",
                      TestArchive::Zip({{"slow/n.bin", TestArchive::Noise(5000000, 951)}}));

    auto update = std::make_unique<TUpdate>();
    update->Setting->TempPath = root.path() + "/";
    update->Setting->UserID = QStringLiteral("qxuser");
    // One thread keeps the two downloads from overlapping, so bytes arriving for 951 mean that
    // 950's download is over.
    update->Setting->ThreadNUM = 1;
    update->Setting->Servers.UpdateServer = server.BaseUrl();
    // At 1 MB/s the small sample package is there at once, the second takes five seconds.
    update->Setting->Servers.DownloadServer = server.BaseUrl() + "/fault/pace/1/";
    auto product = std::make_unique<TSoftElement>();
    product->FSoftID = 12;
    product->FInstallPath = install;
    update->SoftList->Add(std::move(product));
    // The last field is the apply order, 1 for 950 and 2 for 951. No PackageKey is set here, so
    // 950 can use the package named for 101.
    for (const QString& line :
         {QStringLiteral("950\\2011/06/01\\12\\c\\12\\\\t\\korven9_101.zip\\1\\False"
                         "\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\1"),
          QStringLiteral("951\\2011/06/01\\12\\c\\12\\\\t\\slow951.zip\\1\\False"
                         "\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\2")}) {
        auto entry = std::make_unique<TFileElement>();
        ASSERT_TRUE(entry->ParseText(line));
        update->FileList->Add(std::move(entry));
    }
    bool slowStarted = false;
    update->UpdaterList->OnStateChange = [&](TUpdaterElement* w) {
        // Waits for received bytes, not just a state, so the download is really under way. Once
        // true it stays true, whatever later notifications say.
        slowStarted = slowStarted || (w->ID() == 951 && w->Received() > 0);
    };
    bool finished = false;
    update->OnUpdateFinished = [&](TUpdate*) { finished = true; };

    update->UpdaterList->BuildWorkers();
    update->UpdaterList->Start();
    EXPECT_TRUE(update->IsUpdating());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!slowStarted) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run hangs";
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    update.reset();

    EXPECT_FALSE(finished) << "the window is gone: nobody is told";
    // The destructor must have waited for its threads, as no events are processed after it.
    EXPECT_EQ(TWorkerThread::LiveThreads(), 0);
    TSoftList saved;
    ASSERT_TRUE(saved.LoadFromFile(program));
    ASSERT_EQ(saved.Count(), 1);
    // A value of 951 would mean the aborted package had been recorded as applied.
    EXPECT_EQ(saved.Items(0)->FLastHistoryNo, 950);
    QFile history(program + "FileList.dat");
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    // Digits and the backslash are single bytes in CP932, so the start can be compared without
    // decoding.
    EXPECT_TRUE(history.readAll().startsWith("950\\"));
}
