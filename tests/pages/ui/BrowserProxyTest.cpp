// The embedded browser through the proxy of "Setting.ini": tinyproxy with Basic authentication on
// loopback, passing every request on to the reference server. The engine always reaches loopback
// names and addresses directly, so the page is asked for under a reserved name (".test") that is
// no loopback name: only the proxy can bring it, and nobody resolves it.
//
// The engine keeps what it learnt of a proxy's credentials for the life of the process, as the
// tool does until it is started again with other settings: each case loads its page in a copy
// of this program of its own (the disabled test below, run by name).
#include "common/RequestProxy.h"
#include "pages/ui/WebBrowserEx.h"
#include "support/RefServer.h"
#include "support/TinyProxy.h"
#include "support/ui/WaitFor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QString kPage = QStringLiteral("http://qxsupport-pages.test/QXupdate.php");

int ServerRequests(const RefServer& server, const QString& path) {
    int count = 0;
    for (const QString& line : server.LogLines(QStringLiteral("requests.log")))
        count += line.startsWith(path) ? 1 : 0;
    return count;
}

// In the copy: the proxy named by the environment, one page load, and what it showed.
TEST(BrowserProxyTest, DISABLED_LoadOnePage) {
    SetRequestProxy({qEnvironmentVariable("QX_TEST_PROXY"), QStringLiteral("proxyuser"),
                     qEnvironmentVariable("QX_TEST_PROXY_PASSWORD")});
    ToWebBrowserEx browser(nullptr);
    browser.resize(800, 600);
    browser.show();
    QStringList loaded;
    QObject::connect(&browser, &ToWebBrowserEx::DocumentComplete,
                     [&loaded](const QUrl& url) { loaded << url.toString(); });
    browser.Navigate(kPage);
    ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); })) << "the load never ended";
    const QString text =
        browser.CallScript(QStringLiteral("function () { return document.body.innerText; }"), {})
            .toString();
    // Shown: the page itself, or the tool's own page in place of one that could not be loaded.
    std::printf("loaded=%s\ntext=%s\n", qPrintable(loaded.value(0)), qPrintable(text.left(200)));
}

struct TLoad {
    int Code;
    QString Output;
};

TLoad LoadInACopy(const TTinyProxy& proxy, const QString& password) {
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QX_TEST_PROXY", proxy.Address());
    env.insert("QX_TEST_PROXY_PASSWORD", password);
    copy.setProcessEnvironment(env);
    copy.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=BrowserProxyTest.DISABLED_LoadOnePage",
                "--gtest_also_run_disabled_tests"});
    if (!copy.waitForFinished(60000))
        copy.kill();
    copy.waitForFinished(5000);
    return {copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : -1,
            QString::fromUtf8(copy.readAllStandardOutput())};
}

// The right credentials bring the page through the proxy; refused ones end the load at once
// (no endless asking) and nothing reaches the server.
TEST(BrowserProxyTest, PagesLoadThroughTheAuthenticatingProxy) {
    RefServer server;
    TTinyProxy proxy(QStringLiteral("proxyuser"), QStringLiteral("s3cret-pw"),
                     QUrl(server.BaseUrl()).authority());

    const TLoad good = LoadInACopy(proxy, QStringLiteral("s3cret-pw"));
    EXPECT_EQ(good.Code, 0) << good.Output.toStdString();
    EXPECT_TRUE(good.Output.contains("loaded=" + kPage + "\n")) << good.Output.toStdString();
    EXPECT_TRUE(good.Output.contains(QStringLiteral("text=QXアップデート＆サポートツール")))
        << good.Output.toStdString();
    EXPECT_EQ(ServerRequests(server, QStringLiteral("/QXupdate.php")), 1);
    const int passed = proxy.Requests(QStringLiteral("/QXupdate.php"));
    EXPECT_GE(passed, 1);

    const TLoad refused = LoadInACopy(proxy, QStringLiteral("wrong"));
    EXPECT_EQ(refused.Code, 0) << refused.Output.toStdString();
    EXPECT_GT(proxy.Requests(QStringLiteral("/QXupdate.php")), passed);
    EXPECT_EQ(ServerRequests(server, QStringLiteral("/QXupdate.php")), 1);
    // The tool's own page in place of the page.
    EXPECT_TRUE(refused.Output.contains(QStringLiteral("loaded=about:blank\n")))
        << refused.Output.toStdString();
    EXPECT_TRUE(refused.Output.contains(QStringLiteral("text=ページを表示できませんでした。")))
        << refused.Output.toStdString();
}

} // namespace
