/*
 * Drives the real main window against a sandboxed server and checks the page buttons in its left
 * bar: their place, caption and tag, and the page a click brings up. The fixture writes the
 * settings, then runs the window's start-up sequence until the pages exist, so a test body begins
 * with pages and buttons in place. Pages and buttons are looked up afresh in the widget tree and
 * matched by index. A derived fixture swaps the server's page list before the same start, to test
 * the bar's upper bound.
 */
#include "app/Update.h"
#include "app/ui/MainWindow.h"
#include "common/ServerAddresses.h"
#include "pages/DispURL.h"
#include "pages/ui/DispURLPage.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"
#include "support/ui/Child.h"
#include "support/ui/ToolSandbox.h"

#include "support/ui/WaitFor.h"
#include <QApplication>
#include <QButtonGroup>
#include <QDeadlineTimer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class PageButtonsTest : public ::testing::Test {
protected:
    void SetUp() override { StartWindow(); }

    // Kept apart from SetUp so that a derived fixture can change what the server replies before
    // the window starts.
    void StartWindow() {
        // The tool's own version is the newest: no self-update is offered.
        FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                                QStringLiteral("UpdateID=1001")});
        // Started as the program starts it: the start-up sequence loads the start pages and
        // makes the page buttons.
        FWindow = std::make_unique<TfrmUpdateMain>();
        // Must come before show(): the sequence runs on the first activation, which showing the
        // window brings about.
        FWindow->RunStartupOnFirstActivation();
        FWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
        ASSERT_TRUE(WaitFor([this] { return !Pages().isEmpty(); }));
    }

    // Tests index this list by button number, so they rely on the child order matching the page
    // order.
    QList<TDispURLPage*> Pages() const { return FWindow->findChildren<TDispURLPage*>(); }

    // Looks up one name per page, so the result is as long as Pages(). A missing button appears as
    // a null entry, not as a shorter list; check for null before use.
    QList<QToolButton*> PageButtons() const {
        QList<QToolButton*> buttons;
        for (int i = 0; i < Pages().size(); ++i)
            buttons << Child<QScrollArea>(*FWindow, "sbLeft")
                           ->widget()
                           ->findChild<QToolButton*>(QStringLiteral("btnPage%1").arg(i));
        return buttons;
    }

    // The left bar's speed buttons: the ones of which exactly one looks pressed.
    QList<QAbstractButton*> LeftButtons() const {
        QList<QAbstractButton*> buttons;
        for (QToolButton* button : FWindow->findChildren<QToolButton*>())
            if (button->isCheckable() &&
                Child<QScrollArea>(*FWindow, "sbLeft")->isAncestorOf(button))
                buttons << button;
        return buttons;
    }

    // Declared before the window so that it is destroyed after it: the window never outlives its
    // sandbox.
    TToolSandbox FSandbox;
    std::unique_ptr<TfrmUpdateMain> FWindow;
};

TEST_F(PageButtonsTest, ButtonsStackBelowTheInquiryButtonInTheirOrder) {
    const QList<QToolButton*> buttons = PageButtons();
    const QStringList captions = {QStringLiteral("　お知らせ"), QStringLiteral("　ユーザーサイト"),
                                  QStringLiteral("　操作説明"), QStringLiteral("　リンク集")};
    ASSERT_EQ(buttons.size(), captions.size());
    ASSERT_EQ(Pages().size(), captions.size());
    const QRect send = Child<QToolButton>(*FWindow, "btnSend")->geometry();
    for (int a = 0; a < buttons.size(); ++a) {
        SCOPED_TRACE(a);
        ASSERT_NE(buttons[a], nullptr);
        EXPECT_EQ(buttons[a]->text(), captions[a]);
        // Only the top differs between buttons: 267, 314, 361, 408 for the four pages. The rest is
        // taken from btnSend.
        EXPECT_EQ(buttons[a]->geometry(),
                  QRect(send.x(), 267 + a * 47, send.width(), send.height()));
        // Page tags start at 3, so the four buttons carry 3 to 6.
        EXPECT_EQ(buttons[a]->property("Tag").toInt(), a + 3);
        EXPECT_TRUE(LeftButtons().contains(buttons[a]));
        EXPECT_FALSE(Pages()[a]->isVisible());
    }
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("ユーザーサイトに自動でログインします"));
}

TEST_F(PageButtonsTest, EachClickShowsThePageAtItsAddress) {
    const QList<QToolButton*> buttons = PageButtons();
    TDispURLPage* manual = Pages()[2];
    const QString home = FSandbox.Server().BaseUrl() + QStringLiteral("/pages/manual.html");
    int loads = 0;
    // Connected before the click, so that the first load cannot finish uncounted.
    QObject::connect(manual->FBrowser, &ToWebBrowserEx::DocumentComplete, [&] { ++loads; });
    buttons[2]->click();
    EXPECT_EQ(ShownPanel(*FWindow), manual);
    EXPECT_TRUE(manual->isVisible());
    EXPECT_FALSE(Child<QWidget>(*FWindow, "pnlInfo")->isVisible());
    // The bar takes over the tag of the pressed button: index 2 + 3 = 5.
    EXPECT_EQ(Child<QScrollArea>(*FWindow, "sbLeft")->property("Tag").toInt(), 5);
    EXPECT_TRUE(buttons[2]->isChecked());
    for (QAbstractButton* other : LeftButtons())
        EXPECT_EQ(other->isChecked(), other == buttons[2]) << other->objectName().toStdString();
    ASSERT_TRUE(WaitFor([&] { return loads == 1; }));
    EXPECT_EQ(manual->FBrowser->url().toString(), home);

    // Moves the browser off its home address; otherwise the last check could not tell a fresh load
    // from a page left as it was.
    manual->FBrowser->Navigate(FSandbox.Server().BaseUrl() + QStringLiteral("/pages/news.html"));
    ASSERT_TRUE(WaitFor([&] { return loads == 2; }));
    EXPECT_TRUE(manual->FBrowser->url().toString().endsWith(QStringLiteral("news.html")));
    Child<QToolButton>(*FWindow, "btnInfo")->click();
    EXPECT_FALSE(manual->isVisible());
    EXPECT_TRUE(Child<QWidget>(*FWindow, "pnlInfo")->isVisible());
    // A second click goes back to the page's own address.
    buttons[2]->click();
    ASSERT_TRUE(WaitFor([&] { return loads == 3; }));
    EXPECT_EQ(manual->FBrowser->url().toString(), home);
}

TEST_F(PageButtonsTest, TheStartPagesLoadIntoTheirBrowsers) {
    const QString base = FSandbox.Server().BaseUrl();
    // Loading is asynchronous and may still be under way when SetUp returns, hence the wait.
    EXPECT_TRUE(WaitFor([&] {
        return Child<ToWebBrowserEx>(*FWindow, "oWebBrowserEx1")->url().toString() ==
               base + QStringLiteral("/QXupdate.php");
    }));
    EXPECT_TRUE(WaitFor([&] {
        return Child<ToWebBrowserEx>(*FWindow, "wbSendMessage")->url().toString() ==
               base + QStringLiteral("/~zizudor/verup_access7/toiawase.php3");
    }));
    EXPECT_FALSE(Child<ToWebBrowserEx>(*FWindow, "wbSendMessage")->isVisible());
    EXPECT_EQ(Child<ToWebBrowserEx>(*FWindow, "wbSendMessage")->size(), QSize(1, 1));
}

// A page list one longer than the left bar's bound, the highest order first.
class LongPageListTest : public PageButtonsTest {
protected:
    void SetUp() override {
        QString reply;
        // The inclusive bound makes kMaxPages + 1 rows. Orders run backwards: row 0 gets
        // kMaxPages, the last row gets 0.
        for (int i = 0; i <= TDispURLList::kMaxPages; ++i)
            reply += QStringLiteral("ページ%1,%BASE%/pages/manual.html,0,,,%2,h\r\n")
                         .arg(i)
                         .arg(TDispURLList::kMaxPages - i);
        // Has to be in place before StartWindow(), which fetches the list.
        FSandbox.Server().WriteCp932(QStringLiteral("dispbutton.csv"), reply);
        ::testing::internal::CaptureStderr();
        StartWindow();
        // Reached even if an assertion in StartWindow() fails, as that returns from StartWindow()
        // only; the capture is therefore always ended.
        FLog = ::testing::internal::GetCapturedStderr();
    }

    std::string FLog;
};

TEST_F(LongPageListTest, TheLeftBarTakesTheFirstPagesByOrderAndLogsTheRest) {
    constexpr int kBound = TDispURLList::kMaxPages;
    ASSERT_EQ(Pages().size(), kBound);
    const QList<QToolButton*> buttons = PageButtons();
    ASSERT_FALSE(buttons.contains(nullptr));
    QWidget* bar = Child<QScrollArea>(*FWindow, "sbLeft")->widget();
    // Names count from 0, so the last button is kBound - 1 and this name would belong to the
    // surplus page.
    EXPECT_EQ(bar->findChild<QToolButton*>(QStringLiteral("btnPage%1").arg(kBound)), nullptr);
    // The page of the highest order, the reply's first line, is the one left out.
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("　ページ%1").arg(kBound));
    // Row 1 has order kBound - 1, the highest that still fits.
    EXPECT_EQ(buttons.last()->text(), QStringLiteral("　ページ1"));
    const QRect send = Child<QToolButton>(*FWindow, "btnSend")->geometry();
    EXPECT_EQ(buttons.last()->geometry().top(), 267 + (kBound - 1) * 47);
    // The bar's content must have grown to hold the lowest button, or it could not be scrolled to.
    EXPECT_GE(bar->height(), buttons.last()->geometry().bottom());
    EXPECT_EQ(buttons.last()->width(), send.width());
    const std::string logLine = "QXSupportTool: the page list holds " + std::to_string(kBound + 1) +
                                " pages; the left bar shows the first " + std::to_string(kBound) +
                                " by their order\n";
    // Searched for, not compared whole, since other output may land on stderr during the start.
    EXPECT_NE(FLog.find(logLine), std::string::npos) << FLog;

    // The last button still leads to its own page.
    buttons.last()->click();
    EXPECT_EQ(ShownPanel(*FWindow), Pages().last());
    // Last index plus 3: (kBound - 1) + 3.
    EXPECT_EQ(Child<QScrollArea>(*FWindow, "sbLeft")->property("Tag").toInt(), kBound + 2);
}

} // namespace
