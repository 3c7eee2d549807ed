// The embedded browsers over https through the TLS front of the reference server: a page with
// the automatic login, the inquiry form, and our own page, never the engine's, for a certificate
// the tool must not trust or a redirect to http. The engine trusts the test CA through the NSS
// store of a HOME of the test's own (as a customer's maker CA is trusted, README), which it reads
// once when it starts: the loads run in a copy of this program started with that HOME (the disabled
// tests below, run by name).
#include "common/TlsRefusal.h"
#include "inquiry/SendMessage.h"
#include "pages/DispURL.h"
#include "pages/ui/DispURLPage.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"
#include "support/RefServer.h"
#include "support/TlsFront.h"
#include "support/ui/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

QString BodyText(ToWebBrowserEx& browser) {
    return browser.CallScript(QStringLiteral("function () { return document.body.innerText; }"), {})
        .toString();
}

// In the copy: each address of QX_TEST_URLS loaded in a browser of its own; printed, where the
// load ended and what it showed.
TEST(BrowserHttpsCopy, DISABLED_LoadPages) {
    for (const QString& url : qEnvironmentVariable("QX_TEST_URLS").split(u' ')) {
        ToWebBrowserEx browser(nullptr);
        browser.resize(800, 600);
        browser.show();
        QStringList loaded;
        QObject::connect(&browser, &ToWebBrowserEx::DocumentComplete,
                         [&loaded](const QUrl& done) { loaded << done.toString(); });
        browser.Navigate(url);
        ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); })) << "the load never ended";
        // A navigation the page refused after it began must not bring a second document.
        const QDeadlineTimer settle(500);
        WaitFor([&] { return settle.hasExpired(); }, 1000);
        std::printf("url=%s\nloaded=%s\ntext=%s\n", qPrintable(url), qPrintable(loaded.join(u' ')),
                    qPrintable(BodyText(browser).replace(u'\n', u' ')));
    }
}

// In the copy: the page of QX_TEST_LOGIN_LINE (a page-list line) with its automatic login.
TEST(BrowserHttpsCopy, DISABLED_LogIn) {
    TDispURLElement element;
    ASSERT_TRUE(element.ParseLine(qEnvironmentVariable("QX_TEST_LOGIN_LINE")));
    QWidget host;
    host.resize(800, 600);
    auto* page =
        new TDispURLPage(element, &host, QStringLiteral("qxuser"), QStringLiteral("qxpass"));
    page->resize(800, 600);
    QStringList loaded;
    QObject::connect(page->FBrowser, &ToWebBrowserEx::DocumentComplete,
                     [&loaded](const QUrl& done) { loaded << done.toString(); });
    host.show();
    page->show();
    page->ShowHome();
    ASSERT_TRUE(WaitFor([&] { return page->LoginDone() && loaded.size() >= 2; }))
        << qPrintable(loaded.join(u' '));
    std::printf("login=%s\n", qPrintable(loaded.join(u' ')));
}

// In the copy: an inquiry written into the form page at QX_TEST_FORM and submitted, as the
// inquiry panel's hidden browser does; printed, the reply's result.
TEST(BrowserHttpsCopy, DISABLED_SendInquiry) {
    ToWebBrowserEx browser(nullptr);
    int loads = 0;
    QObject::connect(&browser, &ToWebBrowserEx::DocumentComplete, [&loads] { ++loads; });
    browser.Navigate(qEnvironmentVariable("QX_TEST_FORM"));
    ASSERT_TRUE(WaitFor([&] { return loads == 1; }));
    TUTSetting setting;
    TSendMessage send(&setting, &browser);
    send.PrepareMachineInfo();
    TInquiry inquiry;
    inquiry.Title = QStringLiteral("https での問い合わせ");
    inquiry.UserID = QStringLiteral("qxuser");
    inquiry.MailAddress = QStringLiteral("yamada@example.jp");
    inquiry.Body = {QStringLiteral("本文")};
    send.SendInquiry(inquiry);
    ASSERT_TRUE(WaitFor([&] { return loads == 2; }));
    std::printf("sent=%s\n", send.ReadSendResult() ? "true" : "false");
}

class BrowserHttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new RefServer;
        front = new TTlsFront(*server);
        home = new QTemporaryDir;
        QProcess trust;
        trust.setProcessChannelMode(QProcess::MergedChannels);
        trust.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral(". \"$0\" && qx_tls_browser_trust \"$1\" \"$2\""),
             QStringLiteral(QX_SOURCE_DIR "/scripts/lib/tls.sh"), home->path(), front->CaFile()});
        trust.waitForFinished(30000);
        trusted = trust.exitStatus() == QProcess::NormalExit && trust.exitCode() == 0;
        trustOutput = QString::fromUtf8(trust.readAll());
    }
    static void TearDownTestSuite() {
        delete home;
        delete front;
        delete server;
    }
    void SetUp() override { ASSERT_TRUE(trusted) << trustOutput.toStdString(); }

    // Runs the disabled test in a copy with the HOME whose store trusts the test CA.
    static QString RunCopy(const QString& test, const QString& name, const QString& value) {
        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home->path());
        env.insert(name, value);
        copy.setProcessEnvironment(env);
        copy.start(QCoreApplication::applicationFilePath(),
                   {"--gtest_filter=BrowserHttpsCopy.DISABLED_" + test,
                    "--gtest_also_run_disabled_tests"});
        if (!copy.waitForFinished(120000))
            copy.kill();
        copy.waitForFinished(5000);
        const QString output = QString::fromUtf8(copy.readAllStandardOutput());
        EXPECT_EQ(copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : -1, 0)
            << output.toStdString();
        return output;
    }
    static int Requests(const QString& path) {
        int count = 0;
        for (const QString& line : server->LogLines(QStringLiteral("requests.log")))
            count += line.startsWith(path) ? 1 : 0;
        return count;
    }

    static RefServer* server;
    static TTlsFront* front;
    static QTemporaryDir* home;
    static bool trusted;
    static QString trustOutput;
};
RefServer* BrowserHttpsTest::server = nullptr;
TTlsFront* BrowserHttpsTest::front = nullptr;
QTemporaryDir* BrowserHttpsTest::home = nullptr;
bool BrowserHttpsTest::trusted = false;
QString BrowserHttpsTest::trustOutput;

// Through the front with its trusted certificate the page logs itself in, as over http.
TEST_F(BrowserHttpsTest, PageLogsInOverHttps) {
    const QString home = front->BaseUrl() + QStringLiteral("/login/");
    const QString output = RunCopy(QStringLiteral("LogIn"), QStringLiteral("QX_TEST_LOGIN_LINE"),
                                   QStringLiteral("会員,%1,True,uid,upw,1,hint").arg(home));
    EXPECT_TRUE(
        output.contains(QStringLiteral("login=%1 %2/login/member\n").arg(home, front->BaseUrl())))
        << output.toStdString();
    EXPECT_EQ(server->LogLines(QStringLiteral("logins.log")), QStringList{"qxuser,qxpass"});
}

// The inquiry form over https: the inquiry reaches the server and the reply is read.
TEST_F(BrowserHttpsTest, InquiryIsSubmittedOverHttps) {
    const QString output =
        RunCopy(QStringLiteral("SendInquiry"), QStringLiteral("QX_TEST_FORM"),
                front->BaseUrl() + QStringLiteral("/~zizudor/verup_access7/toiawase.php3"));
    EXPECT_TRUE(output.contains(QStringLiteral("sent=true\n"))) << output.toStdString();
    QFile fields(server->DataDir() + QStringLiteral("/inquiries/0001/fields.json"));
    ASSERT_TRUE(fields.open(QIODevice::ReadOnly));
    const QJsonObject received = QJsonDocument::fromJson(fields.readAll()).object();
    EXPECT_EQ(received.value(QStringLiteral("title")).toString(),
              QStringLiteral("https での問い合わせ"));
    EXPECT_EQ(received.value(QStringLiteral("usr_mail")).toString(),
              QStringLiteral("yamada@example.jp"));
}

// A certificate the tool must not trust, and a redirect from https to http, end in our own page
// saying why; the page itself is never asked for, and nothing offers to go on regardless.
TEST_F(BrowserHttpsTest, RefusedConnectionsShowOurPageWithTheReason) {
    using TCertificate = TTlsFront::TCertificate;
    const QString page = QStringLiteral("/pages/news.html");
    const struct {
        QString url;
        TTlsRefusal refusal;
    } cases[] = {
        {front->BaseUrl(TCertificate::Untrusted) + page, TTlsRefusal::Untrusted},
        {front->BaseUrl(TCertificate::Expired) + page, TTlsRefusal::Expired},
        {front->BaseUrl(TCertificate::OtherHost) + page, TTlsRefusal::OtherHost},
        {front->BaseUrl() + QStringLiteral("/login/away?to=") + server->BaseUrl() + page,
         TTlsRefusal::InsecureRedirect},
        // The same page over https is shown: what is refused is the way, not the page.
        {front->BaseUrl() + page, TTlsRefusal::None},
    };
    QStringList urls;
    for (const auto& c : cases)
        urls << c.url;
    const QString output =
        RunCopy(QStringLiteral("LoadPages"), QStringLiteral("QX_TEST_URLS"), urls.join(u' '));
    const QStringList blocks = output.split(QStringLiteral("url="));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QString block;
        for (const QString& b : blocks)
            if (b.startsWith(c.url + u'\n'))
                block = b;
        ASSERT_FALSE(block.isEmpty()) << output.toStdString();
        if (c.refusal == TTlsRefusal::None) {
            EXPECT_TRUE(block.contains(QStringLiteral("loaded=") + c.url + u'\n'))
                << block.toStdString();
            continue;
        }
        EXPECT_TRUE(block.contains(QStringLiteral("loaded=about:blank\n"))) << block.toStdString();
        EXPECT_TRUE(block.contains(QStringLiteral("text=ページを表示できませんでした。")))
            << block.toStdString();
        EXPECT_TRUE(
            block.contains(TlsRefusalMessage(c.refusal).section(QStringLiteral("\r\n"), 0, 0)))
            << block.toStdString();
    }
    EXPECT_EQ(Requests(page), 1) << "only the page asked for over https with a good certificate";
}

} // namespace
