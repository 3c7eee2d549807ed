/*
 * Runs ShowMessageBoxDialog once for each row of a table and answers the box with a key press. The
 * call returns only with an answer, so the handler given to WhenModal beforehand has to do the
 * work while the box is up: it copies what the box shows into locals of the test, then presses the
 * key. The comparisons follow once the call has returned.
 */
#include "common/ui/MessageBoxDialog.h"
#include "support/ui/ModalDriver.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Default is what the caller asks for, ExpectedDefault the Qt button that must carry it. Captions
// are UTF-8, joined with a bar.
struct TCase {
    const char* Name;
    TMsgButtons Buttons;
    TMsgResult Default;
    QMessageBox::StandardButton ExpectedDefault;
    int Key; // pressed on the box
    TMsgResult Expected;
    const char* Captions; // the buttons from left to right
};

class MessageBoxDialogTest : public ::testing::TestWithParam<TCase> {};

TEST_P(MessageBoxDialogTest, ShowsTheBoxAndAnswersWithTheButtonPressed) {
    const TCase& c = GetParam();
    QString title, text;
    // The starting values match no row, so a handler that never ran fails the comparisons.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QStringList captions;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        defaultButton = box->standardButton(box->defaultButton());
        QList<QAbstractButton*> buttons = box->buttons();
        // Sorted by position, since the order of buttons() need not be the order on screen.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (QAbstractButton* button : buttons)
            captions << button->text();
        // Comes last because it answers the box. The key goes to the box itself, so Return has to
        // find the default button.
        QTest::keyClick(box, static_cast<Qt::Key>(c.Key));
    });
    const TMsgResult answer =
        ShowMessageBoxDialog({QStringLiteral("本文\r\n二行目"), QStringLiteral("見出し"), miWarning,
                              c.Buttons, c.Default});
    EXPECT_EQ(title, QStringLiteral("見出し"));
    EXPECT_EQ(text, QStringLiteral("本文\r\n二行目"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(defaultButton, c.ExpectedDefault);
    EXPECT_EQ(answer, c.Expected);
    EXPECT_EQ(captions.join(QLatin1Char('|')), QString::fromUtf8(c.Captions));
}

// Return is tried with either button as default, to show that Default decides. Escape gives
// mrCancel even when OK or Yes is the default, and a plain N picks No over the default Yes.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxDialogTest,
    ::testing::Values(TCase{"OkEnter", mbOK, mrOK, QMessageBox::Ok, Qt::Key_Return, mrOK, "OK"},
                      TCase{"OkCancelDefaultCancelEnter", mbOKCancel, mrCancel, QMessageBox::Cancel,
                            Qt::Key_Return, mrCancel, "OK|キャンセル"},
                      TCase{"OkCancelDefaultOkEnter", mbOKCancel, mrOK, QMessageBox::Ok,
                            Qt::Key_Return, mrOK, "OK|キャンセル"},
                      TCase{"OkCancelEscape", mbOKCancel, mrOK, QMessageBox::Ok, Qt::Key_Escape,
                            mrCancel, "OK|キャンセル"},
                      TCase{"YesNoDefaultNoEnter", mbYesNo, mrNo, QMessageBox::No, Qt::Key_Return,
                            mrNo, "はい(&Y)|いいえ(&N)"},
                      TCase{"YesNoDefaultYesEnter", mbYesNo, mrYes, QMessageBox::Yes,
                            Qt::Key_Return, mrYes, "はい(&Y)|いいえ(&N)"},
                      TCase{"YesNoLetterN", mbYesNo, mrYes, QMessageBox::Yes, Qt::Key_N, mrNo,
                            "はい(&Y)|いいえ(&N)"},
                      TCase{"YesNoCancelEscape", mbYesNoCancel, mrYes, QMessageBox::Yes,
                            Qt::Key_Escape, mrCancel, "はい(&Y)|いいえ(&N)|キャンセル"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
