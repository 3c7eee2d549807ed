// Package downloads over https through a TLS front of the reference server: a download that
// breaks off is taken up with a range as over http, and a certificate that is not to be trusted
// or a redirect to http ends the worker with a message saying so, without retries.

#include "UpdateRunFixture.h"

#include "common/InetAccess.h"
#include "support/TlsFront.h"

#include <QFile>
#include <QUrl>

namespace {

using TCertificate = TTlsFront::TCertificate;

constexpr int kNoiseSize = 400000;

QByteArray Package(unsigned seed) {
    return TestArchive::Zip({{"res/noise.bin", TestArchive::Noise(kNoiseSize, seed)}});
}

class HttpsDownloadTest : public UpdateRunFixture {
protected:
    void SetUp() override {
        UpdateRunFixture::SetUp();
        FFront = std::make_unique<TTlsFront>(*FServer);
        FCaFile.emplace(FFront->CaFile());
        FSetting.Servers.UpdateServer = FFront->BaseUrl();
        FList->RetryPause = 100;
    }
    void TearDown() override {
        FCaFile.reset();
        UpdateRunFixture::TearDown();
    }
    void DownloadFrom(const QString& address) { FSetting.Servers.DownloadServer = address; }
    // Requests for the package itself, not for a redirect that names it.
    int PackageRequests(const QString& name) const {
        int count = 0;
        for (const QString& line : FServer->LogLines("requests.log"))
            count += line.startsWith("/packages/" + name + ",") ? 1 : 0;
        return count;
    }

    std::unique_ptr<TTlsFront> FFront;
    std::optional<TScopedCaFile> FCaFile;
};

} // namespace

// The first reply is cut after 30 % of the package; the retry asks for the rest through the
// front, and the package is applied as the server holds it.
TEST_F(HttpsDownloadTest, CutPackageIsTakenUpWithARange) {
    AddProduct(12, "korven9");
    AddEntry(40, 12, "res40.zip", 1);
    const QByteArray package = Package(40);
    AddPackage("res40.zip", package);
    const std::uint32_t cut = package.size() * 3 / 10;
    DownloadFrom(FFront->BaseUrl() + QStringLiteral("/fault/cutonce/%1/").arg(cut));
    RunToCompletion();

    ASSERT_EQ(FinalState(40), usFinished) << (FBoxes.empty() ? "" : FBoxes[0].Text.toStdString());
    const QStringList replies = FServer->LogLines("packages.log");
    ASSERT_EQ(replies.size(), 2) << replies.join('|').toStdString();
    EXPECT_EQ(replies[0].section(u',', 1, 1), "200");
    EXPECT_EQ(replies[1].section(u',', 1, 2), QStringLiteral("206,bytes=%1-").arg(cut));
    QFile installed(InstallFolder("korven9") + "res/noise.bin");
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(installed.readAll() == TestArchive::Noise(kNoiseSize, 40));
    EXPECT_EQ(ReportLines(), QStringList{"qxuser,2011/06/01,40"}) << "reported over https too";
    EXPECT_EQ(HistoryLines().size(), 1);
}

// Each refusal of the connection's security ends the worker at once with its own message: no
// byte reaches the package file, nothing is retried, reported, unpacked or recorded.
TEST_F(HttpsDownloadTest, RefusedConnectionEndsTheWorkerWithItsMessage) {
    struct Case {
        const char* name;
        QString address;
        TTlsRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"signed by itself", FFront->BaseUrl(TCertificate::Untrusted) + "/packages/",
         TTlsRefusal::Untrusted},
        {"expired", FFront->BaseUrl(TCertificate::Expired) + "/packages/", TTlsRefusal::Expired},
        {"another host", FFront->BaseUrl(TCertificate::OtherHost) + "/packages/",
         TTlsRefusal::OtherHost},
        {"redirected to http",
         FFront->BaseUrl() + "/fault/redirect/" + FServer->BaseUrl() + "/packages/",
         TTlsRefusal::InsecureRedirect},
    };
    AddProduct(12, "korven9");
    AddPackage("res41.zip", Package(41));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FBoxes.clear();
        FSeen.clear();
        FCompleted = 0;
        FFileList.Clear();
        AddEntry(41, 12, "res41.zip", 1);
        DownloadFrom(c.address);
        RunToCompletion();

        EXPECT_EQ(FinalState(41), usError);
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Text, TlsRefusalMessage(c.refusal));
        EXPECT_EQ(PackageRequests("res41.zip"), 0) << "no package left the server";
        EXPECT_TRUE(ReportLines().isEmpty());
        EXPECT_TRUE(HistoryLines().isEmpty());
        EXPECT_FALSE(QFile::exists(InstallFolder("korven9") + "res"));
    }
    // The redirect itself was asked once, not again after the pause of a retry.
    EXPECT_EQ(FServer->LogLines("requests.log").filter("/fault/redirect/").size(), 1);
}
