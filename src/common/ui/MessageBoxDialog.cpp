#include "common/ui/MessageBoxDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextDocument>
#include <QtMath>

namespace {

QMessageBox::Icon BoxIcon(TMsgIcon icon) {
    switch (icon) {
    case miInformation:
        return QMessageBox::Information;
    case miWarning:
        return QMessageBox::Warning;
    case miError:
        return QMessageBox::Critical;
    case miQuestion:
        return QMessageBox::Question;
    case miNone:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton BoxButton(TMsgResult result) {
    switch (result) {
    case mrOK:
        return QMessageBox::Ok;
    case mrCancel:
        return QMessageBox::Cancel;
    case mrYes:
        return QMessageBox::Yes;
    case mrNo:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButtons BoxButtons(TMsgButtons buttons) {
    switch (buttons) {
    case mbOK:
        return QMessageBox::Ok;
    case mbOKCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case mbYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case mbYesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// The captions of a Japanese Windows box, with the letters that press them.
void SetButtonCaptions(QMessageBox& box) {
    const struct {
        QMessageBox::StandardButton Button;
        const char* Caption;
    } captions[] = {{QMessageBox::Ok, "OK"},
                    {QMessageBox::Cancel, "キャンセル"},
                    {QMessageBox::Yes, "はい(&Y)"},
                    {QMessageBox::No, "いいえ(&N)"}};
    for (const auto& c : captions)
        if (QAbstractButton* button = box.button(c.Button))
            button->setText(QString::fromUtf8(c.Caption));
}

// QMessageBox wraps its text at about half the screen's width, breaking lines that have room
// on the screen and, with Japanese text that breaks anywhere, may leave a line's last character
// alone. As a Windows box does, the box grows with its longest line up to the widest box Qt
// allows (the screen's width on screens up to 1024 pixels, else 1000 pixels); only a longer
// line wraps, into lines of even length.
void FitTextWidth(QMessageBox& box, const QScreen* screen) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !screen)
        return;
    // Measured as the label lays its text out: the box lets the text be selected, which makes
    // the label use a text document (fractional advances, the CR of a CR LF drawn).
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setPlainText(box.text());
    const int widest = qCeil(document.idealWidth());
    const QFontMetrics fm(label->font());
    label->setWordWrap(false);
    const int besideText = box.sizeHint().width() - label->sizeHint().width();
    const int screenWidth = screen->availableGeometry().width();
    const int boxLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    const int softLimit = qMin(screenWidth / 2, 500);
    const int room = boxLimit - besideText;
    int width = widest;
    if (widest > room) {
        const int lines = (widest + room - 1) / room;
        // One full-width character to spare, so the last line is not left a character.
        width = qMin(room, widest / lines + fm.horizontalAdvance(QChar(0x3000)));
        // Wider than Qt's own wrapping width, so the box keeps the label wrapping.
        width = qMax(width, softLimit + 1 - besideText);
    }
    label->setMinimumWidth(qMax(0, qMin(width, room)));
}

} // namespace

TMsgResult ShowMessageBoxDialog(const TMessageBoxRequest& request) {
    QMessageBox box(BoxIcon(request.Icon), request.Caption, request.Text,
                    BoxButtons(request.Buttons), QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setDefaultButton(BoxButton(request.DefaultButton));
    SetButtonCaptions(box);
    const QWidget* owner = QApplication::activeWindow();
    FitTextWidth(box, owner ? owner->screen() : QGuiApplication::primaryScreen());
    // Closing the box without a button (Esc, close box) answers Cancel where the box has it,
    // else its only or its "No" button, as a Windows box does.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return mrOK;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    default:
        return request.Buttons == mbOK ? mrOK : mrCancel;
    }
}

void InstallMessageBoxDialog() {
    SetMessageBoxAnswerer(ShowMessageBoxDialog);
}
