#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// A window's control or action by its object name, as a test acts on it. A missing one (or
// one of another type) fails the test at once instead of crashing it on a null pointer.
template <typename T> T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child) {
        const std::string what = std::string("no ") + T::staticMetaObject.className() + " \"" +
                                 name + "\" in " + parent.objectName().toStdString();
        ADD_FAILURE() << what;
        throw std::runtime_error(what);
    }
    return child;
}

// The child of a window's stacking area (by object name) that is shown now: the panel the
// window shows; none when none or more than one are shown.
inline QWidget* ShownPanel(const QObject& window, const char* area = "pnlClient") {
    QWidget* shown = nullptr;
    for (QWidget* panel : Child<QWidget>(window, area)
                              ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (panel->isVisible()) {
            if (shown)
                return nullptr;
            shown = panel;
        }
    return shown;
}
