#pragma once

#include <QAccessible>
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

// A control's name for screen readers: its caption, or its hint when it has no caption, without
// surrounding blanks (full-width ones included).
QString AccessibleNameOf(const QString& caption, const QString& hint);

// Gives every control below the window that has no accessible name one from its caption, the
// label that names it (its buddy) or its hint, so screen readers can name it; a drop-down
// list's pop-up list takes the name of its box.
void NameControlsForAccessibility(QWidget* window);

// Tells screen readers what kind of control a plain widget is (a picture that works as a button,
// a scroll box); with a key, the control's press action sends that key to it.
void SetAccessibleRole(QWidget* control, QAccessible::Role role,
                       Qt::Key pressKey = Qt::Key_unknown);
