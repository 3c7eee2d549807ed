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

namespace {

class PageButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool's own version is the newest: no self-update is offered.
        FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                                QStringLiteral("UpdateID=1001")});
        // Started as the program starts it: the start-up sequence loads the start pages and
        // makes the page buttons.
        FWindow = std::make_unique<TfrmUpdateMain>();
        FWindow->RunStartupOnFirstActivation();
        FWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
        ASSERT_TRUE(WaitFor([this] { return !Pages().isEmpty(); }));
    }

    QList<TDispURLPage*> Pages() const { return FWindow->findChildren<TDispURLPage*>(); }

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
        EXPECT_EQ(buttons[a]->geometry(),
                  QRect(send.x(), 267 + a * 47, send.width(), send.height()));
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
    QObject::connect(manual->FBrowser, &ToWebBrowserEx::DocumentComplete, [&] { ++loads; });
    buttons[2]->click();
    EXPECT_EQ(ShownPanel(*FWindow), manual);
    EXPECT_TRUE(manual->isVisible());
    EXPECT_FALSE(Child<QWidget>(*FWindow, "pnlInfo")->isVisible());
    EXPECT_EQ(Child<QScrollArea>(*FWindow, "sbLeft")->property("Tag").toInt(), 5);
    EXPECT_TRUE(buttons[2]->isChecked());
    for (QAbstractButton* other : LeftButtons())
        EXPECT_EQ(other->isChecked(), other == buttons[2]) << other->objectName().toStdString();
    ASSERT_TRUE(WaitFor([&] { return loads == 1; }));
    EXPECT_EQ(manual->FBrowser->url().toString(), home);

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

} // namespace
