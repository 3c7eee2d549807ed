// The requests over https through a TLS front of the reference server: what a customer meets
// when a certificate is not to be trusted, and a redirect that would leave https.
#include "common/InetAccess.h"
#include "support/RefServer.h"
#include "support/TlsFront.h"

#include <QUrl>
#include <gtest/gtest.h>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using TCertificate = TTlsFront::TCertificate;

class HttpsRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new RefServer(RefServer::Data::Empty);
        front = new TTlsFront(*server);
        server->WriteBytes("raw/target.txt", "YES\r\n");
    }
    static void TearDownTestSuite() {
        delete front;
        delete server;
    }
    static QString Target(TCertificate certificate = TCertificate::Good) {
        return front->BaseUrl(certificate) + "/fault/raw/target.txt";
    }
    // Requests for the target itself, not for a redirect that names it.
    static int TargetRequests() {
        int count = 0;
        for (const QString& line : server->LogLines("requests.log"))
            count += line.startsWith("/fault/raw/target.txt,") ? 1 : 0;
        return count;
    }

    static RefServer* server;
    static TTlsFront* front;
};
RefServer* HttpsRequestTest::server = nullptr;
TTlsFront* HttpsRequestTest::front = nullptr;

const QString kUnreachable = QStringLiteral("インターネットに接続できませんでした。");

// Each certificate a customer may meet: the good one is taken, every other is refused before a
// request reaches the server, each with a message saying what is wrong with it.
TEST_F(HttpsRequestTest, EachCertificateFailureHasItsMessage) {
    struct Case {
        const char* name;
        TCertificate certificate;
        bool trustTestCa;
        TTlsRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"good, its CA trusted", TCertificate::Good, true, TTlsRefusal::None},
        {"good, but its CA is in no store", TCertificate::Good, false, TTlsRefusal::Untrusted},
        {"signed by itself", TCertificate::Untrusted, true, TTlsRefusal::Untrusted},
        {"expired", TCertificate::Expired, true, TTlsRefusal::Expired},
        {"for another host", TCertificate::OtherHost, true, TTlsRefusal::OtherHost},
    };
    for (const Case& c : cases) {
        const TScopedCaFile ca(c.trustTestCa ? front->CaFile() : QString());
        const int before = TargetRequests();
        TInetAccess inet;
        QStringList lines{"stale"};
        const bool accepted = c.refusal == TTlsRefusal::None;
        EXPECT_EQ(inet.FetchLines(Target(c.certificate), lines), accepted) << c.name;
        EXPECT_EQ(lines, accepted ? QStringList{"YES"} : QStringList()) << c.name;
        EXPECT_EQ(TargetRequests() - before, accepted ? 1 : 0) << c.name;
        if (!accepted) {
            EXPECT_EQ(inet.FailureMessage(kUnreachable), TlsRefusalMessage(c.refusal)) << c.name;
            EXPECT_TRUE(TlsRefusalMessage(c.refusal).contains(QStringLiteral("証明書"))) << c.name;
        }
    }
    // Each failure is told apart from the others.
    EXPECT_NE(TlsRefusalMessage(TTlsRefusal::Untrusted), TlsRefusalMessage(TTlsRefusal::Expired));
    EXPECT_NE(TlsRefusalMessage(TTlsRefusal::Untrusted), TlsRefusalMessage(TTlsRefusal::OtherHost));
    EXPECT_NE(TlsRefusalMessage(TTlsRefusal::Expired), TlsRefusalMessage(TTlsRefusal::OtherHost));
}

// An https address may be redirected to another https address, never to http: what came
// encrypted must not go on in the clear. A plain http address keeps following either way.
TEST_F(HttpsRequestTest, RedirectFromHttpsToHttpIsRefused) {
    const TScopedCaFile ca(front->CaFile());
    const QString plainTarget = server->BaseUrl() + "/fault/raw/target.txt";
    const QString secureRedirect = front->BaseUrl() + "/fault/redirect/";
    const QString plainRedirect = server->BaseUrl() + "/fault/redirect/";
    struct Case {
        QString url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {secureRedirect + plainTarget, false},
        {secureRedirect + Target(), true},
        {plainRedirect + Target(), true},
        {plainRedirect + plainTarget, true},
    };
    for (const Case& c : cases) {
        const int before = TargetRequests();
        TInetAccess inet;
        QStringList lines;
        EXPECT_EQ(inet.FetchLines(c.url, lines), c.accepted) << c.url.toStdString();
        EXPECT_EQ(TargetRequests() - before, c.accepted ? 1 : 0) << c.url.toStdString();
        if (!c.accepted) {
            EXPECT_EQ(inet.FailureMessage(kUnreachable),
                      TlsRefusalMessage(TTlsRefusal::InsecureRedirect));
        }
    }
}

// A CA file that cannot be read refuses every https request with a message naming the setting,
// rather than falling back to a store the maker did not choose.
TEST_F(HttpsRequestTest, UnreadableCaFileIsNamed) {
    const TScopedCaFile ca(front->CaFile() + ".missing");
    TInetAccess inet;
    QStringList lines;
    EXPECT_FALSE(inet.FetchLines(Target(), lines));
    EXPECT_EQ(inet.FailureMessage(kUnreachable), TlsRefusalMessage(TTlsRefusal::CaFileUnreadable));
    EXPECT_TRUE(inet.FailureMessage(kUnreachable).contains(QStringLiteral("CAFile")));
    // Plain http does not look at it.
    EXPECT_TRUE(inet.FetchLines(server->BaseUrl() + "/fault/raw/target.txt", lines));
}

// The page list names the pages under the address it was asked at, https through the front, so
// that the browsers are sent to the front and not in the clear to its port.
TEST_F(HttpsRequestTest, PageListNamesItsPagesUnderTheSchemeItWasAskedWith) {
    const TScopedCaFile ca(front->CaFile());
    server->WriteCp932(
        "dispbutton.csv",
        QStringLiteral("お知らせ,%BASE%/pages/news.html,False,,,1,h\r\n"
                       "他,%BASE%/login/away?to=%OTHER%/login/,True,uid,upw,2,h\r\n"));
    for (const QString& base : {front->BaseUrl(), server->BaseUrl()}) {
        const QUrl url(base);
        const QString other = QStringLiteral("%1://localhost:%2").arg(url.scheme()).arg(url.port());
        QStringList lines;
        ASSERT_TRUE(
            TInetAccess().FetchLines(base + "/~zizudor/verup_access7/dispbutton.php3", lines));
        EXPECT_EQ(lines,
                  (QStringList{QStringLiteral("お知らせ,%1/pages/news.html,False,,,1,h").arg(base),
                               QStringLiteral("他,%1/login/away?to=%2/login/,True,uid,upw,2,h")
                                   .arg(base, other)}));
    }
}

} // namespace
