/*
 * Operates the options dialog as a user would and checks what it shows, which account requests it
 * sends and what it leaves in the TUTSetting it was given. Run hands a callback to WhenModal and
 * then calls Execute, which returns once the callback has closed the dialog. The sandbox's server
 * supplies the request counts, while TScriptedBoxes answers message boxes and records them.
 * FSetting lasts for a whole test, so a later Run starts from what an earlier one stored. The last
 * test covers the line edit helpers without the dialog.
 */
#include "settings/ui/DlgOption.h"
#include "common/ui/EditExt.h"
#include "settings/UTSetting.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

class DlgOptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        FSetting.Servers.AccountServer = FSandbox.Server().BaseUrl();
        FSetting.UserID = QStringLiteral("qxuser");
        FSetting.UserPW = QStringLiteral("qxpass");
        FSetting.ThreadNUM = 3;
    }

    // Opens the dialog on the settings and lets act drive it; act must close it.
    void Run(const std::function<void(QDialog*)>& act) {
        // Must come before Execute, which does not return while the dialog is open. Capturing by
        // reference works because act outlives that call.
        WhenModal([&](QWidget* modal) { act(static_cast<QDialog*>(modal)); });
        TfrmOption::Execute(&FSetting, nullptr);
    }
    // The count covers the whole test and is not reset between runs, so expected numbers add up
    // from one Run to the next.
    int AccountRequests() const { return FSandbox.RequestCount(QStringLiteral("/action.php")); }

    template <class T> static T* Control(QDialog* d, const char* name) {
        T* control = d->findChild<T*>(QString::fromLatin1(name));
        // ASSERT cannot be used in a function that returns a value, so a missing control is
        // reported by name and passed back as null.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    static void Ok(QDialog* d) { Control<QPushButton>(d, "btnOK")->click(); }

    TToolSandbox FSandbox;
    TUTSetting FSetting;
};

TEST_F(DlgOptionTest, LayoutAndTexts) {
    Run([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("各種設定"));
        EXPECT_EQ(d->size(), QSize(371, 293));
        const std::pair<const char*, const char*> labels[] = {{"Label2", "■環境設定"},
                                                              {"Label3", "ユーザーサイト　ID："},
                                                              {"Label1", "ユーザーサイト　PASS："},
                                                              {"Label4", "同時実行スレッド数："},
                                                              {"Label5", "アップデート公開レベル"}};
        for (const auto& [name, text] : labels)
            EXPECT_EQ(Control<QLabel>(d, name)->text(), QString::fromUtf8(text));
        EXPECT_EQ(Control<QPushButton>(d, "btnConfirmination")->text(), QStringLiteral("接続確認"));
        EXPECT_EQ(Control<QLineEdit>(d, "edtUserPW")->echoMode(), QLineEdit::Password);
        auto* level = Control<QComboBox>(d, "cboUpdateLevel");
        ASSERT_EQ(level->count(), 4);
        EXPECT_EQ(level->itemText(0), QStringLiteral("公開"));
        EXPECT_EQ(level->itemText(3), QStringLiteral("検証"));
        auto* ok = Control<QPushButton>(d, "btnOK");
        EXPECT_EQ(ok->text(), QStringLiteral("保存して閉じる"));
        // QRect::right() is left + width - 1, so a difference of 13 means a margin of 12 pixels:
        // in a dialog 371 wide the button's last column is 358. The same holds for the bottom
        // edge, at 280 of 293.
        EXPECT_EQ(d->width() - ok->geometry().right(), 13);
        EXPECT_EQ(d->height() - ok->geometry().bottom(), 13);
        auto* threads = Control<QLineEdit>(d, "edtThreadNum");
        EXPECT_TRUE(threads->alignment() & Qt::AlignRight);
        EXPECT_TRUE(threads->toolTip().startsWith(QStringLiteral("アップデートを実行するときに")));
        Ok(d);
    });
}

TEST_F(DlgOptionTest, AccountRequestsAsTheUserExpects) {
    Run([](QDialog* d) { d->reject(); });
    EXPECT_EQ(AccountRequests(), 1); // opening checks the stored account once

    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    Run([](QDialog* d) {
        Control<QPushButton>(d, "btnConfirmination")->click();
        Ok(d);
    });
    EXPECT_EQ(AccountRequests(), 1 + 3); // opening, the test and the refresh
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("正しく認証されました"));
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("認証結果"));
    EXPECT_EQ(boxes.Shown()[0].Icon, miInformation);
    EXPECT_TRUE(FSetting.LoginOK);

    // Closing without a change sends nothing more than the opening check.
    Run(Ok);
    // Four requests came from the two runs before, and this one adds only its opening check. A
    // save that checked the unchanged account again would make it 6.
    EXPECT_EQ(AccountRequests(), 5);
}

TEST_F(DlgOptionTest, NoRequestWithoutIdOrPassword) {
    FSetting.UserPW.clear();
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    Run([](QDialog* d) {
        Control<QPushButton>(d, "btnConfirmination")->click();
        EXPECT_EQ(d->focusWidget(), Control<QLineEdit>(d, "edtUserID"));
        d->reject();
    });
    // Zero covers the check on opening as well as the button: with the password empty, neither may
    // reach the server. The user still gets the same box as for a refused account.
    EXPECT_EQ(AccountRequests(), 0);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("IDまたはPASSが違うようです。ご確認ください"));
    EXPECT_FALSE(FSetting.LoginOK);
}

TEST_F(DlgOptionTest, TestedAccountStaysAfterEscape) {
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    Run([](QDialog* d) {
        Control<QLineEdit>(d, "edtUserID")->setText(QStringLiteral("quorin01"));
        Control<QLineEdit>(d, "edtUserPW")->setText(QStringLiteral("Kx9-pw!2"));
        Control<QPushButton>(d, "btnConfirmination")->click();
        // The button has already put the typed account into the setting, so leaving without a save
        // does not bring the old one back.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(FSetting.UserID, QStringLiteral("quorin01"));
    EXPECT_EQ(FSetting.UserPW, QStringLiteral("Kx9-pw!2"));
    EXPECT_TRUE(FSetting.LoginOK);
    EXPECT_EQ(boxes.Shown().at(0).Text, QStringLiteral("正しく認証されました"));
}

TEST_F(DlgOptionTest, ChangedAccountIsCheckedOnSaveWithoutABox) {
    TScriptedBoxes boxes;
    Run([](QDialog* d) {
        Control<QLineEdit>(d, "edtUserPW")->setText(QStringLiteral("wrong"));
        Ok(d);
    });
    // One request on opening for the stored account and one on saving, because the password
    // changed. The refused password is stored all the same; LoginOK is what tells that it failed.
    EXPECT_EQ(AccountRequests(), 2);
    EXPECT_EQ(FSetting.UserPW, QStringLiteral("wrong"));
    EXPECT_FALSE(FSetting.LoginOK);
}

// "接続確認" with the account server down says so and keeps the verdict of the last answer; with
// the server back the answer counts again, a refusal as before.
TEST_F(DlgOptionTest, UnreachableServerIsNotAWrongPassword) {
    const QString noConnection = QStringLiteral(
        "インターネットに接続できませんでした。\r\n接続を確認して再度実行してください。");
    struct TCase {
        const char* Name;
        bool Down;
        const char* Password;
        QString Text;
        bool LoginAfter;
    };
    // The first two rows show that an unreachable server does not change the verdict, even for a
    // password it has never seen. The last two show that an answer does set it.
    const TCase cases[] = {
        {"down after a login", true, "qxpass", noConnection, true},
        {"down with a new password", true, "other", noConnection, true},
        {"back", false, "qxpass", QStringLiteral("正しく認証されました"), true},
        {"back, refused", false, "wrong",
         QStringLiteral("IDまたはPASSが違うようです。ご確認ください"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set anew for each row because the button stores what was typed: the second row would
        // otherwise leave "other" behind for the third.
        FSetting.UserPW = QStringLiteral("qxpass");
        FSetting.LoginOK = true;
        FSetting.Servers.AccountServer =
            c.Down ? RefServer::ClosedPortUrl() : FSandbox.Server().BaseUrl();
        TScriptedBoxes boxes;
        boxes.Answer(mrOK);
        Run([&c](QDialog* d) {
            Control<QLineEdit>(d, "edtUserPW")->setText(QString::fromLatin1(c.Password));
            Control<QPushButton>(d, "btnConfirmination")->click();
            d->reject();
        });
        // The check on opening runs against the same server and may fail too, but without a box,
        // so the single box is the button's.
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Shown()[0].Text.toStdString(), c.Text.toStdString());
        EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("認証結果"));
        EXPECT_EQ(FSetting.LoginOK, c.LoginAfter);
        EXPECT_EQ(FSetting.AccountCheck, c.Down         ? acUnreachable
                                         : c.LoginAfter ? acAccepted
                                                        : acRefused);
    }
}

TEST_F(DlgOptionTest, ThreadCountAndLevel) {
    struct TCase {
        int Stored;
        const char* Typed; // nullptr: left as shown
        const char* Shown;
        int Saved;
    };
    // Typing 0 or leaving the box empty keeps the stored count of 3, while 7 replaces it. A stored
    // 12 is shown in full and survives a save when nothing is typed.
    const TCase cases[] = {
        {3, "0", "3", 3},        {3, "7", "3", 7},   {3, "", "3", 3},
        {12, nullptr, "12", 12}, {12, "5", "12", 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        FSetting.ThreadNUM = c.Stored;
        Run([&](QDialog* d) {
            auto* box = Control<QLineEdit>(d, "edtThreadNum");
            EXPECT_EQ(box->text(), QString::fromLatin1(c.Shown));
            if (c.Typed) {
                // The box is emptied first because typed keys would otherwise be added to the
                // number shown. Real key events are used so that the limits on typing apply, which
                // setText could pass by.
                box->selectAll();
                box->del();
                QTest::keyClicks(box, QString::fromLatin1(c.Typed));
            }
            Ok(d);
        });
        EXPECT_EQ(FSetting.ThreadNUM, c.Saved) << (c.Typed ? c.Typed : "-");
    }

    // The list has four entries, 0 to 3, so level 5 selects none and the index is -1. Saving must
    // then keep the 5 and not store the -1.
    FSetting.UpdateLevel = 5;
    Run([](QDialog* d) {
        EXPECT_EQ(Control<QComboBox>(d, "cboUpdateLevel")->currentIndex(), -1);
        Ok(d);
    });
    EXPECT_EQ(FSetting.UpdateLevel, 5);
    Run([](QDialog* d) {
        Control<QComboBox>(d, "cboUpdateLevel")->setCurrentIndex(2);
        Ok(d);
    });
    EXPECT_EQ(FSetting.UpdateLevel, 2);
}

TEST(EditExtTest, AlignmentDigitsAndCueBanner) {
    QLineEdit edit;
    // 1 is right and 2 is centred; other values, here 0 and 7, fall back to left.
    const std::pair<int, Qt::Alignment> kinds[] = {
        {1, Qt::AlignRight}, {2, Qt::AlignHCenter}, {0, Qt::AlignLeft}, {7, Qt::AlignLeft}};
    for (const auto& [kind, expected] : kinds) {
        SetEditAlignment(&edit, kind);
        // The mask drops the vertical part of the alignment, which would otherwise make the
        // comparison fail.
        EXPECT_EQ(edit.alignment() & Qt::AlignHorizontal_Mask, expected) << kind;
    }

    SetEditNumberOnly(&edit, true);
    // The minus sign is refused along with the letters, so a negative number cannot be typed.
    QTest::keyClicks(&edit, QStringLiteral("a1-2b3"));
    EXPECT_EQ(edit.text(), QStringLiteral("123"));
    SetEditNumberOnly(&edit, false);
    // Lifting the restriction keeps the digits already there and lets letters in again.
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QStringLiteral("123x"));

    // A typed-length limit leaves a longer text set by the program whole.
    QLineEdit one;
    SetEditTypedLength(&one, 1);
    SetEditNumberOnly(&one, true);
    one.setText(QStringLiteral("12"));
    EXPECT_EQ(one.text(), QStringLiteral("12"));
    // At the end of the text the next key would append, and Backspace takes away the "2".
    one.setCursorPosition(2);
    QTest::keyClicks(&one, QStringLiteral("3"));
    EXPECT_EQ(one.text(), QStringLiteral("12"));
    // Backspace leaves "1", which already fills the limit of one, so the "4" is refused. The limit
    // thus counts the text in the box, not the keys typed.
    QTest::keyClick(&one, Qt::Key_Backspace);
    QTest::keyClicks(&one, QStringLiteral("4"));
    EXPECT_EQ(one.text(), QStringLiteral("1"));

    // The cue banner shows in an empty box that has the focus.
    QApplication::setCursorFlashTime(0); // a steady cursor, so only the banner can differ
    QLineEdit cue;
    cue.resize(200, 24);
    cue.show();
    cue.setFocus();
    const QImage plain = cue.grab().toImage();
    SetEditCueBanner(&cue, QStringLiteral("フォルダを選択してください"));
    // Focus arrives through the event loop, so the test waits up to a second for it before taking
    // the second picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cue.hasFocus(); }, 1000));
    EXPECT_NE(cue.grab().toImage(), plain);
}

} // namespace
