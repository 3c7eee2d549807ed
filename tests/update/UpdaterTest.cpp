// The worker's outcomes, one package per run, against the reference server and real folders.

#include "UpdateRunFixture.h"

#include "common/DateTime.h"
#include "common/RequestProxy.h"
#include "platform/FileReplacement.h"
#include "support/ConnectionTrap.h"
#include "support/NestedLoop.h"
#include "support/TinyProxy.h"
#include "update/Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int OpenFileCount() {
    return static_cast<int>(QDir("/proc/self/fd")
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

const QByteArray kReadme = QByteArrayLiteral("readme 7\r\n");

QByteArray GoodZip() {
    return TestArchive::Zip({{"pkg/", {}}, {"pkg/sub/", {}}, {"pkg/sub/readme.txt", kReadme}});
}

} // namespace

// ---------------------------------------------------------------------------------------------
// One package from download to history

using WorkerTest = UpdateRunFixture;

TEST_F(WorkerTest, AppliesPackageAndRecordsIt) {
    TSoftElement* product = AddProduct(12, "korven9");
    TFileElement* entry = AddEntry(7, 12, "pkg7.zip", 1);
    AddPackage("pkg7.zip", GoodZip());
    const double before = DateTime::Now();
    RunToCompletion();

    EXPECT_EQ(FinalState(7), usFinished);
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "pkg/sub/readme.txt"), kReadme);
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "7")) << "work folder is removed after the copy";

    const QStringList history = HistoryLines();
    ASSERT_EQ(history.size(), 1);
    TFileElement recorded;
    ASSERT_TRUE(recorded.ParseText(history[0]));
    EXPECT_EQ(recorded.FID, 7);
    EXPECT_TRUE(recorded.FApplied);
    EXPECT_GE(recorded.FUpdateDate, before - 1.0 / 86400);
    EXPECT_EQ(entry->FApplied, true);
    EXPECT_EQ(product->FLastHistoryNo, 7);
    EXPECT_EQ(product->FLastHistoryDate, entry->FUpdateDate);
    EXPECT_EQ(ReportLines(), QStringList{"qxuser,2011/06/01,7"});
    const QStringList requests = FServer->LogLines("requests.log");
    EXPECT_TRUE(requests.contains("/packages/pkg7.zip,QXUpdateToolAgent,no-cache"))
        << requests.join("\n").toStdString();
    EXPECT_TRUE(
        requests.contains("/~zizudor/verup_access7/veruplogins.php3,QXUpdateTool Agent,no-cache"));

    // Progress: every piece is reported, received bytes grow to the announced size.
    const int size = GoodZip().size();
    std::uint32_t last = 0;
    int pieces = 0;
    for (const auto& seen : SeenOf(7)) {
        if (seen.State != usDownloading || seen.Received == 0)
            continue;
        EXPECT_GE(seen.Received, last);
        EXPECT_EQ(seen.TotalSize, static_cast<std::uint32_t>(size));
        last = seen.Received;
        ++pieces;
    }
    EXPECT_EQ(last, static_cast<std::uint32_t>(size));
    EXPECT_GE(pieces, 1);
}

// The notifications of one worker as the handler saw them: the states in the order the worker
// takes them, the received figures only growing while it downloads and the last of them the
// whole package, shown before the download is reported done.
template <class TSeen> void ExpectOrderedProgress(const std::vector<TSeen>& seen, qint64 size) {
    TUpdaterState state = usWaiting;
    std::uint32_t last = 0;
    bool ready = false;
    for (const auto& s : seen) {
        EXPECT_GE(s.State, state) << "state went back from " << int(state) << " to "
                                  << int(s.State);
        state = s.State;
        if (s.State == usDownloading) {
            EXPECT_FALSE(ready) << "a figure after the download had ended";
            EXPECT_GE(s.Received, last);
            EXPECT_LE(s.Received, static_cast<std::uint32_t>(size));
            if (s.Received > 0) {
                EXPECT_EQ(s.TotalSize, static_cast<std::uint32_t>(size));
            }
            last = s.Received;
        }
        ready = ready || s.State >= usReady;
    }
    EXPECT_EQ(last, static_cast<std::uint32_t>(size)) << "the last figure is the whole package";
    EXPECT_TRUE(ready);
}

TEST_F(WorkerTest, ReportsTheProgressOfALargePackageInOrder) {
    AddProduct(12, "korven9");
    AddEntry(8, 12, "big8.zip", 1);
    const QByteArray zip = TestArchive::Zip({{"big/noise.bin", TestArchive::Noise(300000, 8)}});
    AddPackage("big8.zip", zip);
    RunToCompletion();
    ASSERT_EQ(FinalState(8), usFinished);
    ExpectOrderedProgress(SeenOf(8), zip.size());
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "big/noise.bin").size(), 300000);
}

// The received figures do not hold the worker: while the main thread is busy in the handler of
// the first figure, the download runs to its end, and the figures shown afterwards are still
// complete and in order.
TEST_F(WorkerTest, DownloadGoesOnWhileTheMainThreadIsBusy) {
    AddProduct(12, "korven9");
    AddEntry(21, 12, "big21.zip", 1);
    const QByteArray zip = TestArchive::Zip({{"big/noise.bin", TestArchive::Noise(400000, 21)}});
    AddPackage("big21.zip", zip);
    bool held = false;
    bool reachedEnd = false;
    FList->OnStateChange = [&](TUpdaterElement* w) {
        Note(w);
        if (held || w->State() != usDownloading || w->Received() == 0)
            return;
        held = true;
        // Bounded: a worker that waits for this handler never gets there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!reachedEnd && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            reachedEnd = w->Received() == static_cast<std::uint32_t>(zip.size());
        }
    };
    RunToCompletion();
    EXPECT_TRUE(held);
    EXPECT_TRUE(reachedEnd) << "the worker waited for the main thread on a received figure";
    EXPECT_EQ(FinalState(21), usFinished);
    ExpectOrderedProgress(SeenOf(21), zip.size());
}

// Bad input: each ends with a clear state and message, and nothing already in place is lost.
struct TBadInput {
    const char* Name;
    const char* DownloadPath; // under the server's base address
    QString FileName;
    std::function<QByteArray()> Package; // null: no package on the server
    TUpdaterState Final;
    // The message shown for the error, or a beginning of it ("*" at the end).
    QString Message;
    bool Reported;          // the download report reached the server
    qint64 PartialFileSize; // size of the package file left in the work folder, -1: none
};
void PrintTo(const TBadInput& c, std::ostream* os) {
    *os << c.Name;
}

class WorkerBadInputTest : public UpdateRunFixture,
                           public ::testing::WithParamInterface<TBadInput> {};

TEST_P(WorkerBadInputTest, EndsClearlyAndLosesNothing) {
    const TBadInput& c = GetParam();
    AddProduct(12, "korven9");
    QFile keep(InstallFolder("korven9") + "keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("kept");
    keep.close();
    AddEntry(9, 12, c.FileName, 1);
    if (c.Package)
        AddPackage(c.FileName, c.Package());
    FList->ReceiveTimeout = 1;
    FList->RetryPause = 100; // the cut and the stall are retried in vain
    SetDownloadPath(QString::fromUtf8(c.DownloadPath));
    RunToCompletion();

    const std::vector<UpdateRunFixture::TSeen> seen = SeenOf(9);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(FinalState(9), c.Final) << "the worker keeps the state it ended in";
    if (c.Final == usError) {
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [](const auto& s) { return s.State == usError; }));
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("エラーが発生しました"));
        if (c.Message.endsWith(u'*'))
            EXPECT_TRUE(FBoxes[0].Text.startsWith(c.Message.chopped(1)))
                << FBoxes[0].Text.toStdString();
        else
            EXPECT_EQ(FBoxes[0].Text, c.Message);
    }
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_EQ(!ReportLines().isEmpty(), c.Reported);
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "keep.txt"), QByteArray("kept"));
    EXPECT_EQ(LeftAtEnd("9/" + c.FileName), c.PartialFileSize);
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "9")) << "removed when the run ended";
    // Nothing escaped the work folder.
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "evil.txt"));
    EXPECT_FALSE(QFileInfo::exists(FRoot.path() + "/evil.txt"));
    EXPECT_FALSE(QFileInfo::exists(InstallFolder("korven9") + "../evil.txt"));
}

const QString kFailed = QStringLiteral("ダウンロードに失敗しました");

QByteArray Sized(int size) {
    return TestArchive::Zip({{"pkg/noise.bin", TestArchive::Noise(size, 3)}});
}

INSTANTIATE_TEST_SUITE_P(
    Packages, WorkerBadInputTest,
    ::testing::Values(
        TBadInput{"NotAnArchive", "/packages/", "text9.zip",
                  [] { return QByteArray("this is not an archive\r\n"); }, usError, "SevenZip*",
                  true, -1},
        TBadInput{"LzhThatIsNot", "/packages/", "text9.lzh",
                  [] { return QByteArray("this is not an archive either\r\n"); }, usError, "Unlha*",
                  true, -1},
        TBadInput{"ZipSlip", "/packages/", "slip9.zip",
                  [] {
                      return TestArchive::Zip({{"pkg/ok.txt", "ok"}, {"../evil.txt", "escaped"}});
                  },
                  usError, "SevenZip*", true, -1},
        TBadInput{"EmptyPackage", "/packages/", "empty9.zip", [] { return QByteArray(); }, usError,
                  "SevenZip*", true, -1},
        // An error page is no package, whatever its length: the download fails and nothing is
        // reported to the server as downloaded.
        TBadInput{"ErrorPage", "/fault/404/", "gone9.zip", nullptr, usError, kFailed, false, 0},
        TBadInput{"ServerError", "/fault/status/500/", "err9.zip", nullptr, usError, kFailed, false,
                  0},
        TBadInput{"CutAtHalf", "/fault/cut/", "cut9.zip", [] { return Sized(100000); }, usError,
                  kFailed, false, Sized(100000).size() / 2},
        TBadInput{"NoContentLength", "/fault/nolength/", "nolen9.zip", [] { return Sized(50000); },
                  usError, kFailed, false, 0},
        TBadInput{"StallBeyondTimeout", "/fault/stall/4/", "stall9.zip",
                  [] { return Sized(100000); }, usError, kFailed, false, Sized(100000).size() / 2},
        TBadInput{"NameClimbsOut", "/packages/", "../evil9.zip", nullptr, usError, kFailed + "*",
                  false, -1},
        TBadInput{"AbsoluteName", "/packages/", "/tmp/evil9.zip", nullptr, usError, kFailed + "*",
                  false, -1},
        TBadInput{"NameWithBackslash", "/packages/", "..\\evil9.zip", nullptr, usError,
                  kFailed + "*", false, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Downloads take http and https only, for the address and for every redirect: a package is
// never read from a local file or fetched over another protocol.
struct TSchemeCase {
    const char* Name;
    std::function<QString(const QString& base, const QString& localFolder,
                          const TConnectionTrap& trap)>
        DownloadServer;
};
void PrintTo(const TSchemeCase& c, std::ostream* os) {
    *os << c.Name;
}

class WorkerSchemeTest : public UpdateRunFixture,
                         public ::testing::WithParamInterface<TSchemeCase> {};

TEST_P(WorkerSchemeTest, OtherSchemesFailTheDownload) {
    AddProduct(12, "korven9");
    AddEntry(19, 12, "pkg19.zip", 1);
    AddPackage("pkg19.zip", GoodZip());
    const QString localFolder = FRoot.path() + "/local/";
    ASSERT_TRUE(QDir().mkpath(localFolder));
    QFile local(localFolder + "pkg19.zip");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(GoodZip());
    local.close();
    TConnectionTrap trap;
    FSetting.Servers.DownloadServer =
        GetParam().DownloadServer(FServer->BaseUrl(), localFolder, trap);
    RunToCompletion();

    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("ダウンロードに失敗しました"));
    EXPECT_TRUE(ReportLines().isEmpty());
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(InstallFolder("korven9") + "pkg"));
    EXPECT_EQ(trap.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, WorkerSchemeTest,
    ::testing::Values(
        TSchemeCase{"FileAddress", [](const QString&, const QString& local,
                                      const TConnectionTrap&) { return "file://" + local; }},
        TSchemeCase{"RedirectToFile",
                    [](const QString& base, const QString& local, const TConnectionTrap&) {
                        return base + "/fault/redirect/file://" + local;
                    }},
        TSchemeCase{"RedirectToFtp",
                    [](const QString& base, const QString&, const TConnectionTrap& trap) {
                        return base + "/fault/redirect/" + trap.Url("ftp");
                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The download report is the server's record of the download: without it the package is not
// applied, quietly, and the run goes on with the next one.
TEST_F(WorkerTest, UnansweredReportEndsTheWorkerQuietly) {
    AddProduct(12, "korven9");
    AddEntry(17, 12, "pkg17.zip", 1);
    AddEntry(18, 12, "pkg18.zip", 2);
    AddPackage("pkg17.zip", GoodZip());
    AddPackage("pkg18.zip", GoodZip());
    FSetting.Servers.UpdateServer = RefServer::ClosedPortUrl();
    RunToCompletion();
    EXPECT_EQ(FinalState(17), usDownloading);
    EXPECT_EQ(FinalState(18), usDownloading) << "the next worker ran all the same";
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_EQ(LeftAtEnd("17/pkg17.zip"), GoodZip().size());
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "17")) << "removed when the run ended";
    EXPECT_FALSE(QFileInfo::exists(InstallFolder("korven9") + "pkg"));
}

// The product's numbers and the entry's applied mark belong to the lists the windows show:
// the worker changes them only through the main thread, never while the main thread is busy.
TEST_F(WorkerTest, RecordChangesTheListsOnlyOnTheMainThread) {
    TSoftElement* product = AddProduct(12, "korven9");
    TFileElement* entry = AddEntry(20, 12, "pkg20.zip", 1);
    AddPackage("pkg20.zip", GoodZip());
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([this] { return FinalState(20) == usDBUpdating; });
    // The main thread looks away while the worker goes on to its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(entry->FApplied);
    EXPECT_EQ(entry->FUpdateDate, 0.0);
    EXPECT_EQ(product->FLastHistoryNo, 0);
    EXPECT_EQ(product->FLastHistoryDate, 0.0);
    WaitUntil([this] { return FCompleted > 0; });
    EXPECT_TRUE(entry->FApplied);
    EXPECT_EQ(product->FLastHistoryNo, 20);
    EXPECT_EQ(product->FLastHistoryDate, entry->FUpdateDate);
    EXPECT_EQ(HistoryLines().size(), 1);
}

// A handler that fails during the download (a window's, say) ends the transfer; its exception
// ends the worker in the state it had, after libcurl has returned, never through libcurl.
TEST_F(WorkerTest, HandlerThatFailsDuringTheDownloadEndsTheWorker) {
    AddProduct(12, "korven9");
    AddEntry(19, 12, "big19.zip", 1);
    AddPackage("big19.zip", Sized(300000));
    std::uint32_t receivedWhenThrown = 0;
    FList->OnStateChange = [&](TUpdaterElement* w) {
        Note(w);
        if (!receivedWhenThrown && w->State() == usDownloading && w->Received() > 0) {
            receivedWhenThrown = w->Received();
            throw std::runtime_error("the window failed");
        }
    };
    const int filesBefore = OpenFileCount();
    RunToCompletion();
    // Unwinding through libcurl would skip its clean-up and leave the connection open.
    EXPECT_EQ(OpenFileCount(), filesBefore);

    ASSERT_GT(receivedWhenThrown, 0u);
    EXPECT_EQ(FinalState(19), usDownloading);
    // The received figures do not hold the worker, so it may have gone on for some pieces
    // before it heard of the failure; what it wrote is what it last reported.
    const auto seen = SeenOf(19);
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.back().Received, receivedWhenThrown);
    // The last two are the end's: the worker's last state and its termination.
    for (size_t i = 0; i + 2 < seen.size(); ++i)
        EXPECT_LE(seen[i].Received, receivedWhenThrown) << "no figure shown after the failure";
    EXPECT_EQ(LeftAtEnd("19/big19.zip"), seen.back().Received);
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_TRUE(ReportLines().isEmpty());
    EXPECT_TRUE(HistoryLines().isEmpty());
}

TEST_F(WorkerTest, UpperCaseZipUsesTheZipReader) {
    AddProduct(12, "korven9");
    AddEntry(10, 12, "PKG10.ZIP", 1);
    AddPackage("PKG10.ZIP", GoodZip());
    RunToCompletion();
    EXPECT_EQ(FinalState(10), usFinished);
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "pkg/sub/readme.txt"), kReadme);
}

TEST_F(WorkerTest, ProductNotInSoftwareListFailsAtTheCopy) {
    AddEntry(11, 99, "pkg11.zip", 1);
    AddPackage("pkg11.zip", GoodZip());
    RunToCompletion();
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("Toフォルダが見つかりません："));
    EXPECT_TRUE(HistoryLines().isEmpty());
}

TEST_F(WorkerTest, WorkFolderThatCannotBeCreated) {
    AddProduct(12, "korven9");
    AddEntry(12, 12, "pkg12.zip", 1);
    AddPackage("pkg12.zip", GoodZip());
    // A file where the temporary folder should be: no one, not even root, makes a folder in it.
    QFile blocker(FRoot.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FSetting.TempPath = FRoot.path() + "/blocker/temp/";
    RunToCompletion();
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(
        FBoxes[0].Text,
        FRoot.path() + "/blocker/temp/12/" +
            QStringLiteral("が作成できません。\r\nユーザー権限などのアクセス権限をお確かめの上"
                           "、最初からやり直してください"));
    EXPECT_TRUE(ReportLines().isEmpty());
}

// Through the proxy of "Setting.ini": refused credentials are said as such and the proxy's page
// is never taken for the package; the right ones bring the package through the proxy.
TEST_F(WorkerTest, DownloadThroughTheAuthenticatingProxy) {
    TTinyProxy proxy("proxyuser", "s3cret-pw");
    const auto direct = qScopeGuard([] { SetRequestProxy({}); });
    AddProduct(12, "korven9");
    AddEntry(7, 12, "pkg7.zip", 1);
    AddPackage("pkg7.zip", GoodZip());

    SetRequestProxy({proxy.Address(), "proxyuser", "wrong"});
    RunToCompletion();
    EXPECT_EQ(FinalState(7), usError);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, ProxyRefusedMessage());
    EXPECT_TRUE(ReportLines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(InstallFolder("korven9") + "pkg"));
    EXPECT_TRUE(FServer->LogLines("requests.log").isEmpty());

    FBoxes.clear();
    FCompleted = 0;
    SetRequestProxy({proxy.Address(), "proxyuser", "s3cret-pw"});
    RunToCompletion();
    EXPECT_EQ(FinalState(7), usFinished);
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "pkg/sub/readme.txt"), kReadme);
    EXPECT_GE(proxy.Requests("/packages/pkg7.zip"), 1);
    EXPECT_EQ(ReportLines(), QStringList{"qxuser,2011/06/01,7"});
}

// The install folder refuses the copy: read-only where permissions bind, and in every case a
// file standing where the package needs a folder (root ignores permission bits).
TEST_F(WorkerTest, InstallFolderThatRefusesTheCopy) {
    AddProduct(12, "korven9");
    AddEntry(13, 12, "pkg13.zip", 1);
    AddPackage("pkg13.zip", GoodZip());
    QFile blocker(InstallFolder("korven9") + "pkg");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("a file, not a folder");
    blocker.close();
    QFile::setPermissions(InstallFolder("korven9"), QFile::ReadOwner | QFile::ExeOwner);
    RunToCompletion();
    QFile::setPermissions(InstallFolder("korven9"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("ファイル更新に失敗しました。ＰＣを再起動して再度"
                                             "実行してください。"));
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "pkg"), QByteArray("a file, not a folder"));
    EXPECT_GE(LeftAtEnd("13/pkg/sub/readme.txt"), 0)
        << "the unpacked files stay in the work folder after a failed copy";
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "13")) << "until the run has ended";
}

// A product file that may not be replaced, between others that may: the copy fails half-way,
// with the message and state of a failed copy, and the product is as it was, byte for byte.
TEST_F(WorkerTest, CopyFailingHalfWayLeavesTheProductAsItWas) {
    AddProduct(12, "korven9");
    AddEntry(13, 12, "pkg13.zip", 1);
    // Twenty files, so that whatever order the files are copied in, some come before the one
    // that fails.
    std::vector<TestArchive::TEntry> entries{{"d/", {}}, {"d/added.txt", "added"}};
    const QString install = InstallFolder("korven9");
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        entries.push_back({name, "new " + name.toUtf8()});
        QFile file(install + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old " + name.toUtf8());
    }
    AddPackage("pkg13.zip", TestArchive::Zip(entries));
    // Root writes to any file: only the immutable flag stops it.
    const QByteArray locked = QFile::encodeName(install + "f10.txt");
    ASSERT_EQ(::chmod(locked.constData(), 0444), 0);
    struct TUnlock {
        QByteArray Path;
        bool Immutable = false;
        bool Set(bool on) {
            const int file = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            bool ok = file >= 0 && ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ok && ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
            if (file >= 0)
                ::close(file);
            return ok;
        }
        ~TUnlock() {
            if (Immutable)
                Set(false);
        }
    } unlock{locked};
    if (::geteuid() == 0 && !(unlock.Immutable = unlock.Set(true)))
        GTEST_SKIP() << "running as root where the immutable flag cannot be set";
    const QStringList before = QDir(install).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System);

    RunToCompletion();

    EXPECT_EQ(FinalState(13), usError);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("ファイル更新に失敗しました。ＰＣを再起動して再度"
                                             "実行してください。"));
    EXPECT_TRUE(HistoryLines().isEmpty());
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        EXPECT_EQ(ReadAll(install + name), "old " + name.toUtf8());
    }
    EXPECT_EQ(QDir(install).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System),
              before);
}

// A journal that recovery refuses stops the copy of every package into that product until the
// user has dealt with it: the box says why, names the journal and what to do, instead of the
// failed copy's advice to restart, and the product and the journal stay as they were.
TEST_F(WorkerTest, RefusedJournalIsNamedWithItsReason) {
    const struct {
        const char* what;
        bool otherUser;
        const char* line;
        QString reason;
    } cases[] = {
        {"a path outside the product", false, "N ../outside.txt",
         QStringLiteral("更新の記録が壊れています")},
        {"another user's journal", true, "N keep.txt",
         QStringLiteral("更新の記録が別のユーザーのものです")},
    };
    AddProduct(12, "korven9");
    AddEntry(13, 12, "pkg13.zip", 1);
    AddPackage("pkg13.zip", GoodZip());
    const QString install = InstallFolder("korven9");
    const QString journal = install + QString::fromLatin1(TFileReplacement::JournalName);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && ::geteuid() != 0) {
            std::cout << c.what << ": skipped, files of another user are made by root\n";
            continue;
        }
        FBoxes.clear();
        FSeen.clear();
        FCompleted = 0;
        const QByteArray text = QByteArray("QXApply 1\nstate staging\n") + c.line + "\nend\n";
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        if (c.otherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
        }

        RunToCompletion();

        EXPECT_EQ(FinalState(13), usError);
        ASSERT_EQ(FBoxes.size(), 1u);
        const QString heading =
            QStringLiteral("前回のファイル更新の記録を使えないため、ファイルを更新できません。");
        const QString advice =
            QStringLiteral("記録と製品フォルダを確かめ、記録を削除してから再度実行してください。");
        EXPECT_EQ(FBoxes[0].Text, heading + "\r\n" + c.reason + "\r\n" + journal + "\r\n" + advice);
        EXPECT_TRUE(HistoryLines().isEmpty());
        EXPECT_EQ(ReadAll(journal), text);
        EXPECT_FALSE(QFileInfo::exists(install + "pkg"));
        QFile::remove(journal);
    }
}

TEST_F(WorkerTest, AbortDuringDownloadKeepsThePartialFile) {
    AddProduct(12, "korven9");
    AddEntry(14, 12, "slow14.zip", 1);
    const QByteArray zip = Sized(200000);
    AddPackage("slow14.zip", zip);
    SetDownloadPath("/fault/stall/60/");
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([this, &zip] {
        const auto seen = SeenOf(14);
        return !seen.empty() && seen.back().Received >= static_cast<std::uint32_t>(zip.size() / 2);
    });
    FList->Abort();
    EXPECT_TRUE(FList->Active()) << "active until the aborted worker has ended";
    WaitUntil([this] { return FCompleted > 0; });

    EXPECT_EQ(FinalState(14), usAborted);
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_EQ(LeftAtEnd("14/slow14.zip"), zip.size() / 2);
    EXPECT_FALSE(QFileInfo::exists(TempFolder() + "14")) << "removed when the run ended";
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_TRUE(ReportLines().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Symbol database step

struct TSymbolCase {
    const char* Name;
    QString FileName;
    bool Updater; // a stand-in "bdb_update.exe" in the install folder
    bool Runs;
    bool Recorded;
};
void PrintTo(const TSymbolCase& c, std::ostream* os) {
    *os << c.Name;
}

class SymbolStepTest : public UpdateRunFixture,
                       public ::testing::WithParamInterface<TSymbolCase> {};

TEST_P(SymbolStepTest, RunsTheUpdaterOnlyWhereAsked) {
    const TSymbolCase& c = GetParam();
    AddProduct(12, "korven9");
    const QString folder = InstallFolder("korven9");
    if (c.Updater) {
        QFile script(folder + "bdb_update.exe");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\npwd > bdb_ran.txt\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    AddEntry(15, 12, c.FileName, 1);
    AddEntry(16, 12, "after16.zip", 2);
    AddPackage(c.FileName, GoodZip());
    AddPackage("after16.zip", TestArchive::Zip({{"after/x.txt", "x"}}));
    RunToCompletion();

    EXPECT_EQ(QFileInfo::exists(folder + "bdb_ran.txt"), c.Runs);
    if (c.Runs) { // started in the install folder
        EXPECT_EQ(QDir(QString::fromUtf8(ReadAll(folder + "bdb_ran.txt").trimmed())), QDir(folder));
    }
    QStringList ids;
    for (const QString& line : HistoryLines())
        ids << line.section(u'\\', 0, 0);
    EXPECT_EQ(ids, c.Recorded ? QStringList({"15", "16"}) : QStringList({"16"}))
        << "a missing updater skips the record of its package; the run goes on";
    if (!c.Recorded) {
        EXPECT_EQ(FinalState(15), usDBUpdating);
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Text, QStringLiteral("シンボルupdateが実行できません！\r\n") + folder +
                                      "bdb_update.exe");
        EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("エラー発生"));
    } else {
        EXPECT_TRUE(FBoxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, SymbolStepTest,
    ::testing::Values(TSymbolCase{"SymbolPackage", "Symbol_UpDate_15.zip", true, true, true},
                      TSymbolCase{"OtherLetterCase", "symbol_update_15.zip", true, false, true},
                      TSymbolCase{"UpdaterMissing", "Symbol_UpDate_15.zip", false, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The missing updater's message is raised on the main thread while its worker waits: the
// worker neither ends nor lets the next package be applied until the event has returned.
TEST_F(WorkerTest, SymbolUpdaterMessageHoldsItsWorkerUntilAnswered) {
    AddProduct(12, "korven9");
    AddEntry(15, 12, "Symbol_UpDate_15.zip", 1);
    AddEntry(16, 12, "after16.zip", 2);
    AddPackage("Symbol_UpDate_15.zip", TestArchive::Zip({{"sym/x.txt", "s"}}));
    AddPackage("after16.zip", TestArchive::Zip({{"after/x.txt", "x"}}));
    const QString folder = InstallFolder("korven9");
    bool onMainThread = false;
    int workersWhileOut = -1;
    QStringList historyWhileOut;
    FList->OnUserMessage = [&](const TUserMessage& message) {
        FBoxes.push_back(message);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Long enough for the worker to end and the next package to be applied, were the
        // worker not held.
        RunNestedLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
        workersWhileOut = FList->Count();
        historyWhileOut = HistoryLines();
    };
    RunToCompletion();

    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text,
              QStringLiteral("シンボルupdateが実行できません！\r\n") + folder + "bdb_update.exe");
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("エラー発生"));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(workersWhileOut, 2) << "the held worker and the next are both still there";
    EXPECT_TRUE(historyWhileOut.isEmpty()) << historyWhileOut.join(u'|').toStdString();
    EXPECT_EQ(FinalState(15), usDBUpdating);
    EXPECT_EQ(HistoryLines().size(), 1);
}

// An abort ends the wait for a symbol-database updater that does not end, and so the run; the
// updater itself is left to finish its work.
TEST_F(WorkerTest, AbortEndsTheWaitForTheSymbolUpdater) {
    AddProduct(12, "korven9");
    const QString folder = InstallFolder("korven9");
    QFile script(folder + "bdb_update.exe");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Runs until the test lets it go (or, at the latest, after 20 seconds).
    script.write("#!/bin/sh\necho $$ > pid.tmp && mv pid.tmp pid\n"
                 "i=0; while [ ! -e go ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                 "touch done\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    AddEntry(21, 12, "Symbol_UpDate_21.zip", 1);
    AddPackage("Symbol_UpDate_21.zip", GoodZip());
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([&] { return QFileInfo::exists(folder + "pid"); });
    FList->Abort();
    WaitUntil([this] { return FCompleted > 0; });

    EXPECT_FALSE(QFileInfo::exists(folder + "done")) << "the run ended while the updater ran";
    EXPECT_EQ(FinalState(21), usAborted);
    EXPECT_TRUE(HistoryLines().isEmpty());
    const QString process = "/proc/" + QString::fromUtf8(ReadAll(folder + "pid").trimmed());
    QFile(folder + "go").open(QIODevice::WriteOnly);
    WaitUntil([&] { return !QFileInfo::exists(process); });
    EXPECT_TRUE(QFileInfo::exists(folder + "done"));
}
