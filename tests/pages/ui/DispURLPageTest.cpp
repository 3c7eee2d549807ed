#include "pages/ui/DispURLPage.h"
#include "pages/DispURL.h"
#include "pages/ui/WebBrowserEx.h"
#include "support/RefServer.h"

#include "support/ui/WaitFor.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

void Serve(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class DispURLPageTest : public ::testing::Test {
protected:
    // A page built from a page-list line, on a window of its own, shown unless told otherwise.
    TDispURLPage& Build(const QString& line, const QString& userID = QStringLiteral("qxuser"),
                        const QString& password = QStringLiteral("qxpass"), bool show = true) {
        TDispURLElement element;
        EXPECT_TRUE(element.ParseLine(line));
        FHost = std::make_unique<QWidget>();
        FHost->resize(800, 600);
        FPage = new TDispURLPage(element, FHost.get(), userID, password);
        FPage->resize(800, 600);
        QObject::connect(FPage->FBrowser, &ToWebBrowserEx::DocumentComplete,
                         [this](const QUrl& url) { FLoaded << url.toString(); });
        if (show) {
            FHost->show();
            FPage->show();
        }
        return *FPage;
    }

    // Waits for the next completed document and returns its address.
    QString NextLoad() {
        const qsizetype seen = FLoaded.size();
        EXPECT_TRUE(WaitFor([&] { return FLoaded.size() > seen; })) << "no document completed";
        return FLoaded.value(seen);
    }

    // The value of the first input of that name in the page now shown.
    QString InputValue(const QString& name) {
        return FPage->FBrowser
            ->CallScript(
                QStringLiteral("function (n) { return document.getElementsByName(n)[0].value; }"),
                QJsonArray{name})
            .toString();
    }

    QStringList Logins() const { return FServer.LogLines(QStringLiteral("logins.log")); }

    RefServer FServer;
    std::unique_ptr<QWidget> FHost;
    TDispURLPage* FPage = nullptr;
    QStringList FLoaded;
};

TEST_F(DispURLPageTest, LogsInOnceWithValuesAsTypedAndNeverAgainAfterGoingHome) {
    // Quotes, a backslash and a script end tag reach the page as data.
    const QString user = QStringLiteral("o'brien\"\\");
    const QString password = QStringLiteral("p</script>'\"\\x");
    FServer.WriteCp932(QStringLiteral("accounts.csv"),
                       user + u',' + password + QStringLiteral("\r\n"));
    const QString home = FServer.BaseUrl() + QStringLiteral("/login/");
    TDispURLPage& page = Build(
        QStringLiteral("会員,") + home + QStringLiteral(",True,uid,upw,1,hint"), user, password);
    page.ShowHome();
    EXPECT_EQ(NextLoad(), home);
    EXPECT_EQ(NextLoad(), FServer.BaseUrl() + QStringLiteral("/login/member"));
    EXPECT_TRUE(page.LoginDone());
    EXPECT_EQ(Logins(), QStringList{user + u',' + password});

    page.HomeClick();
    EXPECT_EQ(NextLoad(), home);
    Serve(1500);
    EXPECT_EQ(FLoaded.size(), 3) << FLoaded.join(u' ').toStdString();
    EXPECT_EQ(InputValue(QStringLiteral("uid")), QString());
    EXPECT_EQ(Logins().size(), 1);
}

TEST_F(DispURLPageTest, PagesThatMustNotBeLoggedInto) {
    const QString base = FServer.BaseUrl();
    const QString port = QString::number(QUrl(base).port());
    const struct {
        const char* what;
        QString line;
        QString lands;    // where the browser ends up
        QString uid, upw; // what the inputs hold afterwards
    } cases[] = {
        {"flag off",
         QStringLiteral("a,%1/login/,False,uid,upw,1,h").arg(base),
         base + QStringLiteral("/login/"),
         {},
         {}},
        {"other user-ID name",
         QStringLiteral("a,%1/login/,True,userid,upw,1,h").arg(base),
         base + QStringLiteral("/login/"),
         {},
         QStringLiteral("qxpass")},
        {"submit before the inputs",
         QStringLiteral("a,%1/login/?order=submitfirst,True,uid,upw,1,h").arg(base),
         base + QStringLiteral("/login/?order=submitfirst"), QStringLiteral("qxuser"),
         QStringLiteral("qxpass")},
        {"redirected to another host",
         QStringLiteral("a,%1/login/away?to=http://localhost:%2/login/,True,uid,upw,1,h")
             .arg(base, port),
         QStringLiteral("http://localhost:%1/login/").arg(port),
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FLoaded.clear();
        TDispURLPage& page = Build(c.line);
        page.ShowHome();
        EXPECT_EQ(NextLoad(), c.lands);
        Serve(1000);
        EXPECT_FALSE(page.LoginDone());
        EXPECT_EQ(FLoaded.size(), 1) << FLoaded.join(u' ').toStdString();
        EXPECT_EQ(InputValue(QStringLiteral("uid")), c.uid);
        EXPECT_EQ(InputValue(QStringLiteral("upw")), c.upw);
        EXPECT_TRUE(Logins().isEmpty()) << Logins().join(u' ').toStdString();
    }
}

TEST_F(DispURLPageTest, BackAndForwardFollowTheHistory) {
    const QString base = FServer.BaseUrl();
    TDispURLPage& page = Build(QStringLiteral("a,%1/pages/news.html,False,,,1,h").arg(base));
    EXPECT_EQ(page.FHomeButton->geometry(), QRect(10, 1, 34, 34));
    EXPECT_EQ(page.FBackButton->geometry(), QRect(80, 1, 34, 34));
    EXPECT_EQ(page.FForwardButton->geometry(), QRect(150, 1, 34, 34));
    EXPECT_EQ(page.FToolPanel->height(), 36);
    page.ShowHome();
    NextLoad();
    EXPECT_FALSE(page.FBackButton->isEnabled());
    EXPECT_FALSE(page.FForwardButton->isEnabled());
    page.FBrowser->Navigate(base + QStringLiteral("/pages/manual.html"));
    NextLoad();
    EXPECT_TRUE(WaitFor([&] { return page.FBackButton->isEnabled(); }));
    EXPECT_FALSE(page.FForwardButton->isEnabled());
    page.FBackButton->click();
    EXPECT_EQ(NextLoad(), base + QStringLiteral("/pages/news.html"));
    EXPECT_TRUE(WaitFor([&] { return page.FForwardButton->isEnabled(); }));
    EXPECT_FALSE(page.FBackButton->isEnabled());
    page.FForwardButton->click();
    EXPECT_EQ(NextLoad(), base + QStringLiteral("/pages/manual.html"));
}

// The text of the first element with that id in the page now shown, or "(none)".
QString TextOf(TDispURLPage& page, const QString& id) {
    return page.FBrowser
        ->CallScript(QStringLiteral("function (id) { var e = document.getElementById(id); "
                                    "return e ? e.textContent : '(none)'; }"),
                     QJsonArray{id})
        .toString();
}

// A page whose server is down shows the tool's own Japanese page, which names the address and
// sends the user to the home button; the automatic login does nothing there. Once the server is
// back, the home button loads the page itself, and its login goes through.
TEST_F(DispURLPageTest, APageThatCannotBeLoadedShowsOurPageAndHomeTriesAgain) {
    const QString home = FServer.BaseUrl() + QStringLiteral("/login/");
    FServer.Stop();
    TDispURLPage& page =
        Build(QStringLiteral("会員,") + home + QStringLiteral(",True,uid,upw,1,hint"));
    page.ShowHome();
    EXPECT_EQ(NextLoad(), QStringLiteral("about:blank"));
    const QString body =
        FPage->FBrowser
            ->CallScript(QStringLiteral("function () { return document.body.innerText; }"), {})
            .toString();
    EXPECT_TRUE(body.startsWith(QStringLiteral("ページを表示できませんでした。")))
        << body.toStdString();
    EXPECT_EQ(TextOf(page, QStringLiteral("address")), home);
    EXPECT_EQ(TextOf(page, QStringLiteral("retry")),
              QStringLiteral("ホームボタンを押すと、もう一度読み込みます。"));
    Serve(500);
    EXPECT_FALSE(page.LoginDone());
    EXPECT_EQ(FLoaded.size(), 1) << FLoaded.join(u' ').toStdString();

    FServer.Restart();
    page.FHomeButton->click();
    EXPECT_EQ(NextLoad(), home);
    EXPECT_EQ(NextLoad(), FServer.BaseUrl() + QStringLiteral("/login/member"));
    EXPECT_TRUE(page.LoginDone());
    EXPECT_EQ(Logins(), QStringList{QStringLiteral("qxuser,qxpass")});
}

// The address comes from the page list: shown as text, it can neither add markup nor scripts.
// The engine sends "<" and quotes percent-encoded, "&" as it is: an entity stays text.
TEST_F(DispURLPageTest, TheAddressOnOurPageIsText) {
    const QString closed = RefServer::ClosedPortUrl();
    const QString home =
        closed + QStringLiteral(
                     "/a\"><img src=x onerror=\"document.title='hit'\">?q=&lt;b&gt;&amp;<b>x</b>");
    TDispURLPage& page = Build(QStringLiteral("a,") + home + QStringLiteral(",False,,,1,h"));
    page.ShowHome();
    EXPECT_EQ(NextLoad(), QStringLiteral("about:blank"));
    const QString shown = TextOf(page, QStringLiteral("address"));
    EXPECT_TRUE(shown.startsWith(closed + QStringLiteral("/a"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("?q=&lt;b&gt;&amp;"))) << shown.toStdString();
    EXPECT_EQ(page.FBrowser
                  ->CallScript(
                      QStringLiteral(
                          "function () { return document.querySelectorAll('img, b, script').length"
                          " + ' ' + document.title; }"),
                      {})
                  .toString(),
              QStringLiteral("0 ページを表示できません"));

    // A long address is cut, so that the page stays small whatever the list holds.
    const QString longHome = closed + QStringLiteral("/") + QString(5000, u'x');
    Build(QStringLiteral("a,") + longHome + QStringLiteral(",False,,,1,h")).ShowHome();
    EXPECT_EQ(NextLoad(), QStringLiteral("about:blank"));
    EXPECT_EQ(TextOf(*FPage, QStringLiteral("address")), longHome.left(2000) + QStringLiteral("…"));
}

// The engine speaks Japanese: the pages are asked for in Japanese, and its own texts are.
TEST_F(DispURLPageTest, TheBrowserAsksForJapaneseAndSpeaksIt) {
    TDispURLPage& page = Build(QStringLiteral("a,%1/language,False,,,1,h").arg(FServer.BaseUrl()));
    page.ShowHome();
    EXPECT_EQ(NextLoad(), FServer.BaseUrl() + QStringLiteral("/language"));
    EXPECT_EQ(TextOf(page, QStringLiteral("language")), QStringLiteral("ja"));
    EXPECT_EQ(
        page.FBrowser
            ->CallScript(QStringLiteral("function () { var i = document.createElement('input'); "
                                        "i.required = true; return i.validationMessage; }"),
                         {})
            .toString(),
        QStringLiteral("このフィールドを入力してください。"));
}

// A browser makes its page when first shown or used: one that is used without ever being shown
// must still report its documents, its history and its scripts' answers.
TEST_F(DispURLPageTest, APageNeverShownStillLoadsFollowsItsHistoryAndAnswersScripts) {
    const QString base = FServer.BaseUrl();
    TDispURLPage& page = Build(QStringLiteral("a,%1/pages/news.html,False,,,1,h").arg(base),
                               QStringLiteral("qxuser"), QStringLiteral("qxpass"), false);
    page.ShowHome();
    EXPECT_EQ(NextLoad(), base + QStringLiteral("/pages/news.html"));
    EXPECT_EQ(
        page.FBrowser
            ->CallScript(QStringLiteral("function (a, b) { return a + b; }"), QJsonArray{2, 3})
            .toInt(),
        5);
    page.FBrowser->Navigate(base + QStringLiteral("/pages/manual.html"));
    EXPECT_EQ(NextLoad(), base + QStringLiteral("/pages/manual.html"));
    EXPECT_TRUE(WaitFor([&] { return page.FBackButton->isEnabled(); }));
    EXPECT_FALSE(FHost->isVisible());
}

} // namespace
