#pragma once

#include <QString>

class QLineEdit;

// Small helpers for single-line edit boxes, used by the options dialog and the product detail
// dialog.

// 1 = right, 2 = centre, any other value = left.
void SetEditAlignment(QLineEdit* edit, int kind);
// Only digits can be typed while on.
void SetEditNumberOnly(QLineEdit* edit, bool on);
// A grey hint shown while the box is empty, also while it has the focus.
void SetEditCueBanner(QLineEdit* edit, const QString& text);

// At most this many characters can be typed or pasted (0: no limit). Unlike QLineEdit's own
// maximum length, a longer text set by the program is shown whole, as a Windows edit box does.
void SetEditTypedLength(QLineEdit* edit, int length);
