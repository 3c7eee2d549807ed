#include "common/ui/MessageBoxDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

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

} // namespace

TMsgResult ShowMessageBoxDialog(const TMessageBoxRequest& request) {
    QMessageBox box(BoxIcon(request.Icon), request.Caption, request.Text,
                    BoxButtons(request.Buttons), QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setDefaultButton(BoxButton(request.DefaultButton));
    SetButtonCaptions(box);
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

void InstallMessageBoxDialog() { SetMessageBoxAnswerer(ShowMessageBoxDialog); }
