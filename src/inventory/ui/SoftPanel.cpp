/*
 * Builds one product's row out of a drawn button and four child labels, and makes the whole row
 * react as one control. A double-click on a label and Enter or Space on the panel both end in
 * OnDblClick. The two state pictures overlap, so showing either one hides the other.
 */
#include "inventory/ui/SoftPanel.h"

#include "common/ui/FormTools.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

namespace {

constexpr int kFirstRowTop = 45;
// Rows stack without a gap: row 0 lies at 45, row 2 at 45 + 63 * 2 = 171.
constexpr int kRowHeight = 63;

QLabel* NewPart(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QFont PointSize(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

} // namespace

TSoftPanel::TSoftPanel(QWidget* scrollBoxClient) : TplButton(scrollBoxClient) {
    SetGradBeginColor(QColor(0xE4, 0xE4, 0xE4));
    CaptionA().SetCaption(QString());
    CaptionB().SetCaption(QString());
    // Leaves 12 pixels on each side: in a client 600 wide the panel is 576 wide.
    setGeometry(12, kFirstRowTop, scrollBoxClient->width() - 24, kRowHeight);
    Anchor(this, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    FFoundImage = NewPart("FFoundImage", this);
    FFoundImage->setGeometry(42, 15, 32, 32);
    FDisableImage = NewPart("FDisableImage", this);
    FDisableImage->setGeometry(6, 11, 70, 40);
    SetHint(FDisableImage, QStringLiteral("更新しないように手動設定されています"));
    FDisableImage->hide();
    FTitleLabel = NewPart("FTitleLabel", this);
    FTitleLabel->move(80, 8);
    FTitleLabel->setFont(PointSize(font(), 11));
    FPathLabel = NewPart("FPathLabel", this);
    FPathLabel->move(80, 34);
    FPathLabel->setFont(PointSize(font(), 9));
    for (QLabel* part : {FFoundImage, FDisableImage, FTitleLabel, FPathLabel}) {
        part->setAttribute(Qt::WA_TranslucentBackground);
        part->installEventFilter(this);
    }
}

void TSoftPanel::SetRow(int value) {
    FRow = value;
    move(x(), kFirstRowTop + kRowHeight * value);
}

QString TSoftPanel::ApplicationTitle() const {
    return FTitleLabel->text();
}

void TSoftPanel::SetApplicationTitle(const QString& value) {
    FTitleLabel->setText(value);
    // The label does not resize itself here when its text changes; without this a longer title
    // would be cut off.
    FTitleLabel->adjustSize();
    // Screen readers name the panel after its product.
    setAccessibleName(AccessibleNameOf(value, QString()));
}

void TSoftPanel::SetInstallPath(const QString& value) {
    FPathLabel->setText(value);
    FPathLabel->adjustSize();
    setAccessibleDescription(value);
}

// From the keyboard, Enter or Space opens the panel's product as a double-click does.
void TSoftPanel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad modifier is not among those tested, so Enter on the number pad works too. With
    // Shift, Ctrl or Alt held, on a disabled panel or without a handler, the key goes on to the
    // button's own handling.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        isEnabled() && OnDblClick) {
        OnDblClick(this);
        return;
    }
    TplButton::keyPressEvent(event);
}

void TSoftPanel::SetFoundImage(const QPixmap& bitmap, const QString& hint) {
    FFoundImage->setPixmap(bitmap);
    SetHint(FFoundImage, hint);
    FFoundImage->show();
    FDisableImage->hide();
}

void TSoftPanel::SetDisableImage(const QPixmap& graphic) {
    FFoundImage->hide();
    FDisableImage->setPixmap(graphic);
    FDisableImage->show();
}

// The pictures and labels pass their double-click on, so the whole panel answers one handler.
bool TSoftPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (OnDblClick)
            OnDblClick(this);
        // Returning true ends the double-click at the label, whether or not a handler is set.
        return true;
    }
    return TplButton::eventFilter(watched, event);
}
