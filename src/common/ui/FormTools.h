#pragma once

#include <QString>
#include <Qt>

class QWidget;
class QObject;

// Small helpers that give Qt widgets the few form conventions the windows are specified in:
// a Tag number on controls, anchored edges for absolutely placed controls, and hints.

// The integer Tag a control carries (0 when none was set).
int Tag(const QObject* control);
void SetTag(QObject* control, int tag);

// Keeps the control's distance to the given edges of its parent as it is now when the parent
// is resized: a left and right anchor stretch the width, top and bottom the height, a right
// (bottom) anchor alone moves the control.
void Anchor(QWidget* control, Qt::Edges edges);

// The hint of a control: shown as its tool tip for 10 s, and its accessible description.
void SetHint(QWidget* control, const QString& hint);

// Gives every control below the window that has no accessible name one from its caption or,
// failing that, its hint, so screen readers can name it.
void NameControlsForAccessibility(QWidget* window);
