// Downloads that break off: taken up again from where they stopped when the server allows,
// against the reference server's cut-once fault modes.

#include "UpdateRunFixture.h"

#include "update/Updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr int kNoiseSize = 400000;

QByteArray Package(unsigned seed) {
    return TestArchive::Zip({{"res/noise.bin", TestArchive::Noise(kNoiseSize, seed)}});
}

// One line of the server's packages.log: "path,status,Range,If-Range" (an If-Range date holds
// commas of its own).
struct TPackageReply {
    QString Path;
    QString Status;
    QString Range;
    QString IfRange;
};

std::vector<TPackageReply> PackageReplies(const RefServer& server) {
    std::vector<TPackageReply> replies;
    for (const QString& line : server.LogLines("packages.log"))
        replies.push_back({line.section(u',', 0, 0), line.section(u',', 1, 1),
                           line.section(u',', 2, 2), line.section(u',', 3)});
    return replies;
}

} // namespace

struct TResumeCase {
    const char* Name;
    const char* Mode;    // the fault mode that cuts the first reply
    bool ChangeAfterCut; // the package is replaced on the server before the retry
    const char* Answer;  // the status of the retry's reply
    bool Continues;      // the retry continues the bytes already received
    TUpdaterState Final;
};
void PrintTo(const TResumeCase& c, std::ostream* os) {
    *os << c.Name;
}

class DownloadResumeTest : public UpdateRunFixture,
                           public ::testing::WithParamInterface<TResumeCase> {};

// The first reply is cut after 30 % of the package; the retry asks for the rest once, guarded
// by the first reply's validator, and the package ends byte for byte as the server holds it.
TEST_P(DownloadResumeTest, CutPackageIsTakenUpAgain) {
    const TResumeCase& c = GetParam();
    AddProduct(12, "korven9");
    AddEntry(30, 12, "res30.zip", 1);
    const QByteArray first = Package(30);
    const QByteArray second = Package(31); // as large, other bytes
    AddPackage("res30.zip", first);
    const std::uint32_t cut = first.size() * 3 / 10;
    const QString path = QStringLiteral("/fault/%1/%2/").arg(c.Mode).arg(cut);
    SetDownloadPath(path);
    // The package is changed from the notification of the cut, which the main thread serves;
    // on a loaded machine that may take a while, and the retry must come after it.
    FList->RetryPause = c.ChangeAfterCut ? 2000 : 300;
    bool changed = false;
    QByteArray downloaded;
    FList->OnStateChange = [&](TUpdaterElement* w) {
        Note(w);
        if (c.ChangeAfterCut && !changed && w->Received() >= cut) {
            AddPackage("res30.zip", second);
            changed = true;
        }
        if (w->State() == usReady) // the worker waits for its start signal
            downloaded = ReadAll(w->WorkFolder() + "res30.zip");
    };
    RunToCompletion();

    const QByteArray& expected = c.ChangeAfterCut ? second : first;
    ASSERT_EQ(FinalState(30), c.Final);
    const std::vector<TPackageReply> replies = PackageReplies(*FServer);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Path, path + "res30.zip");
    EXPECT_EQ(replies[0].Status, "200");
    EXPECT_EQ(replies[0].Range, "");
    EXPECT_EQ(replies[0].IfRange, "");
    EXPECT_EQ(replies[1].Range, QStringLiteral("bytes=%1-").arg(cut)) << "one range request";
    EXPECT_FALSE(replies[1].IfRange.isEmpty());
    EXPECT_EQ(replies[1].Status, c.Answer);
    if (c.Final != usFinished) {
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Text, QStringLiteral("ダウンロードに失敗しました"));
        EXPECT_TRUE(HistoryLines().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(InstallFolder("korven9") + "res"));
        return;
    }
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_TRUE(downloaded == expected) << "the package as the server holds it, byte for byte";
    EXPECT_EQ(ReadAll(InstallFolder("korven9") + "res/noise.bin"),
              TestArchive::Noise(kNoiseSize, c.ChangeAfterCut ? 31 : 30));
    EXPECT_EQ(HistoryLines().size(), 1);

    // The grid's figures: the whole package so far, from the resumed point on, or from zero
    // again when the package came anew.
    bool reachedCut = false;
    bool fellBack = false;
    std::uint32_t last = 0;
    for (const auto& seen : SeenOf(30)) {
        // Zero before the cut: the first reply's headers have not come yet.
        if (seen.State != usDownloading || (seen.Received == 0 && !reachedCut))
            continue;
        EXPECT_EQ(seen.TotalSize, static_cast<std::uint32_t>(expected.size()));
        if (reachedCut && seen.Received < cut)
            fellBack = true;
        reachedCut = reachedCut || seen.Received >= cut;
        last = seen.Received;
    }
    EXPECT_TRUE(reachedCut);
    EXPECT_EQ(fellBack, !c.Continues);
    EXPECT_EQ(last, static_cast<std::uint32_t>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DownloadResumeTest,
    ::testing::Values(
        TResumeCase{"RestOfTheSamePackage", "cutonce", false, "206", true, usFinished},
        // The validator no longer matches: the server sends the new package whole.
        TResumeCase{"PackageChangedMeanwhile", "cutonce", true, "200", false, usFinished},
        TResumeCase{"ServerWithoutRanges", "cutonce-norange", false, "200", false, usFinished},
        // A 206 for another range than the one asked for would splice wrong bytes in.
        TResumeCase{"MisplacedRange", "cutonce-badrange", false, "206", true, usError}),
    [](const auto& info) { return std::string(info.param.Name); });

using DownloadRetryTest = UpdateRunFixture;

// A server that cuts every reply is asked a bounded number of times; then the download fails
// as any failed download does.
TEST_F(DownloadRetryTest, RetriesAreBounded) {
    AddProduct(12, "korven9");
    AddEntry(31, 12, "cut31.zip", 1);
    AddPackage("cut31.zip", Package(32));
    SetDownloadPath("/fault/cut/");
    FList->RetryPause = 100;
    RunToCompletion();

    EXPECT_EQ(FinalState(31), usError);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("ダウンロードに失敗しました"));
    const QStringList requests =
        FServer->LogLines("requests.log").filter(QStringLiteral("/fault/cut/cut31.zip,"));
    EXPECT_EQ(requests.size(), 1 + TUpdaterElement::kDownloadRetries);
    EXPECT_EQ(LeftAtEnd("31/cut31.zip"), Package(32).size() / 2)
        << "each whole reply is written from the first byte";
    EXPECT_TRUE(ReportLines().isEmpty());
    EXPECT_TRUE(HistoryLines().isEmpty());
}

// An abort while the worker waits to try again ends it at once, without another request.
TEST_F(DownloadRetryTest, AbortDuringThePauseEndsAtOnce) {
    AddProduct(12, "korven9");
    AddEntry(32, 12, "res32.zip", 1);
    const QByteArray package = Package(33);
    AddPackage("res32.zip", package);
    const std::uint32_t cut = package.size() * 3 / 10;
    SetDownloadPath(QStringLiteral("/fault/cutonce/%1/").arg(cut));
    constexpr auto kPause = std::chrono::seconds(60);
    FList->RetryPause = static_cast<int>(std::chrono::milliseconds(kPause).count());
    FList->BuildWorkers();
    FList->Start();
    WaitUntil([&] {
        const auto seen = SeenOf(32);
        return !seen.empty() && seen.back().Received >= cut;
    });
    // The cut reaches the worker at once on the loopback; let it enter its pause.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto aborted = std::chrono::steady_clock::now();
    FList->Abort();
    WaitUntil([this] { return FCompleted > 0; });

    EXPECT_LT(std::chrono::steady_clock::now() - aborted, kPause / 4) << "not after the pause";
    EXPECT_EQ(FinalState(32), usAborted);
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_EQ(PackageReplies(*FServer).size(), 1u) << "no retry after the abort";
    EXPECT_EQ(LeftAtEnd("32/res32.zip"), cut);
    EXPECT_TRUE(HistoryLines().isEmpty());
}
