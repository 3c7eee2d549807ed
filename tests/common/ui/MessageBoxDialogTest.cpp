#include "common/ui/MessageBoxDialog.h"
#include "support/ui/ModalDriver.h"

#include <QPushButton>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct TCase {
    const char* Name;
    TMsgButtons Buttons;
    TMsgResult Default;
    QMessageBox::StandardButton ExpectedDefault;
    int Key; // pressed on the box
    TMsgResult Expected;
};

class MessageBoxDialogTest : public ::testing::TestWithParam<TCase> {};

TEST_P(MessageBoxDialogTest, ShowsTheBoxAndAnswersWithTheButtonPressed) {
    const TCase& c = GetParam();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        defaultButton = box->standardButton(box->defaultButton());
        QTest::keyClick(box, static_cast<Qt::Key>(c.Key));
    });
    const TMsgResult answer = ShowMessageBoxDialog(
        {QStringLiteral("本文\r\n二行目"), QStringLiteral("見出し"), miWarning, c.Buttons, c.Default});
    EXPECT_EQ(title, QStringLiteral("見出し"));
    EXPECT_EQ(text, QStringLiteral("本文\r\n二行目"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(defaultButton, c.ExpectedDefault);
    EXPECT_EQ(answer, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxDialogTest,
    ::testing::Values(
        TCase{"OkEnter", mbOK, mrOK, QMessageBox::Ok, Qt::Key_Return, mrOK},
        TCase{"OkCancelDefaultCancelEnter", mbOKCancel, mrCancel, QMessageBox::Cancel, Qt::Key_Return, mrCancel},
        TCase{"OkCancelDefaultOkEnter", mbOKCancel, mrOK, QMessageBox::Ok, Qt::Key_Return, mrOK},
        TCase{"OkCancelEscape", mbOKCancel, mrOK, QMessageBox::Ok, Qt::Key_Escape, mrCancel},
        TCase{"YesNoDefaultNoEnter", mbYesNo, mrNo, QMessageBox::No, Qt::Key_Return, mrNo},
        TCase{"YesNoDefaultYesEnter", mbYesNo, mrYes, QMessageBox::Yes, Qt::Key_Return, mrYes}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
