#include "common/ui/FormTools.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

namespace {

constexpr const char* kTagProperty = "Tag";
constexpr const char* kRoleProperty = "AccessibleRole";
constexpr const char* kPressKeyProperty = "AccessiblePressKey";
constexpr int kHintShownMs = 10000;

// A control whose kind screen readers cannot tell from its class: a picture that works as a
// button, a scroll box. A press action, where it has one, posts the key that works the control,
// so a press that opens a modal dialog does not hold up the screen reader's call.
class TRoleAccessible : public QAccessibleWidget {
public:
    explicit TRoleAccessible(QWidget* control)
        : QAccessibleWidget(
              control, static_cast<QAccessible::Role>(control->property(kRoleProperty).toInt())) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto* button = qobject_cast<QAbstractButton*>(widget());
            button && button->isCheckable()) {
            s.checkable = true;
            s.checked = button->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (PressKey() != 0)
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || PressKey() == 0) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!widget()->isEnabled())
            return;
        const auto key = static_cast<Qt::Key>(PressKey());
        QCoreApplication::postEvent(widget(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(widget(),
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }

private:
    int PressKey() const { return widget()->property(kPressKeyProperty).toInt(); }
};

QAccessibleInterface* RoleFactory(const QString&, QObject* object) {
    auto* control = qobject_cast<QWidget*>(object);
    if (!control || !control->property(kRoleProperty).isValid())
        return nullptr;
    return new TRoleAccessible(control);
}

// The text of the label that names the control, if one does.
QString BuddyText(const QWidget* control) {
    const QWidget* parent = control->parentWidget();
    if (!parent)
        return {};
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == control)
            return label->text().trimmed();
    return {};
}

// Moves and sizes one control when its parent is resized, keeping its distances to the
// anchored edges.
class TAnchorKeeper : public QObject {
public:
    TAnchorKeeper(QWidget* control, Qt::Edges edges)
        : QObject(control), FControl(control), FEdges(edges) {
        QWidget* parent = control->parentWidget();
        const QRect g = control->geometry();
        FRightGap = parent->width() - g.right() - 1;
        FBottomGap = parent->height() - g.bottom() - 1;
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == FControl->parentWidget())
            Follow();
        return false;
    }

private:
    void Follow() {
        const QWidget* parent = FControl->parentWidget();
        QRect g = FControl->geometry();
        const int right = parent->width() - FRightGap; // exclusive
        const int bottom = parent->height() - FBottomGap;
        if (FEdges & Qt::RightEdge) {
            if (FEdges & Qt::LeftEdge)
                g.setWidth(qMax(0, right - g.left()));
            else
                g.moveLeft(right - g.width());
        }
        if (FEdges & Qt::BottomEdge) {
            if (FEdges & Qt::TopEdge)
                g.setHeight(qMax(0, bottom - g.top()));
            else
                g.moveTop(bottom - g.height());
        }
        FControl->setGeometry(g);
    }

    QWidget* FControl;
    Qt::Edges FEdges;
    int FRightGap;
    int FBottomGap;
};

} // namespace

int Tag(const QObject* control) {
    return control->property(kTagProperty).toInt();
}

void SetTag(QObject* control, int tag) {
    control->setProperty(kTagProperty, tag);
}

void Anchor(QWidget* control, Qt::Edges edges) {
    new TAnchorKeeper(control, edges);
}

void SetHint(QWidget* control, const QString& hint) {
    control->setToolTip(hint);
    control->setToolTipDuration(kHintShownMs);
    control->setAccessibleDescription(hint);
}

void SetAccessibleRole(QWidget* control, QAccessible::Role role, Qt::Key pressKey) {
    static const bool installed = [] {
        QAccessible::installFactory(RoleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    control->setProperty(kRoleProperty, static_cast<int>(role));
    control->setProperty(kPressKeyProperty,
                         pressKey == Qt::Key_unknown ? 0 : static_cast<int>(pressKey));
    // An interface made before (a hint or a name set) would go on answering for the control.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(control);
        made && !dynamic_cast<TRoleAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QString AccessibleNameOf(const QString& caption, const QString& hint) {
    // QString::trimmed takes full-width blanks too, which pad the left bar's captions.
    const QString name = caption.trimmed();
    return name.isEmpty() ? hint.trimmed() : name;
}

void NameControlsForAccessibility(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        auto* box = qobject_cast<QComboBox*>(w);
        if (w->accessibleName().isEmpty()) {
            // What screen readers read now: Qt's own name (a button's caption, a buddy's text)
            // or that of the control's own interface. A drop-down box reads its current item.
            QAccessibleInterface* accessible =
                box ? nullptr : QAccessible::queryAccessibleInterface(w);
            QString caption = accessible ? accessible->text(QAccessible::Name) : QString();
            if (caption.trimmed().isEmpty()) {
                if (auto* button = qobject_cast<QAbstractButton*>(w))
                    caption = button->text();
                else if (auto* label = qobject_cast<QLabel*>(w))
                    caption = label->text();
            }
            if (caption.trimmed().isEmpty())
                caption = BuddyText(w);
            const QString name = AccessibleNameOf(caption, w->toolTip());
            if (!name.isEmpty())
                w->setAccessibleName(name);
        }
        // A drop-down list's pop-up list is read out under the name of its box.
        if (box && box->view()->accessibleName().isEmpty())
            box->view()->setAccessibleName(box->accessibleName());
    }
}
