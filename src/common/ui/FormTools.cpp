#include "common/ui/FormTools.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace {

constexpr const char* kTagProperty = "Tag";
constexpr int kHintShownMs = 10000;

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

int Tag(const QObject* control) { return control->property(kTagProperty).toInt(); }

void SetTag(QObject* control, int tag) { control->setProperty(kTagProperty, tag); }

void Anchor(QWidget* control, Qt::Edges edges) { new TAnchorKeeper(control, edges); }

void SetHint(QWidget* control, const QString& hint) {
    control->setToolTip(hint);
    control->setToolTipDuration(kHintShownMs);
    control->setAccessibleDescription(hint);
}

void NameControlsForAccessibility(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->accessibleName().isEmpty())
            continue;
        QString name;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            name = button->text().trimmed();
        else if (auto* label = qobject_cast<QLabel*>(w))
            name = label->text().trimmed();
        if (name.isEmpty())
            name = w->toolTip();
        if (!name.isEmpty())
            w->setAccessibleName(name);
    }
}
