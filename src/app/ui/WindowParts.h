#pragma once

#include "common/MessageBox.h"
#include "common/ui/FormTools.h"
#include "settings/UTSetting.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

// Small makers shared by the main window and its panels.
namespace WindowParts {

// A push button that runs an action and follows the action's enabled state and icon, keeping
// a caption and hint of its own when it has them.
inline QPushButton* NewActionButton(const char* name, QAction* action, QWidget* parent) {
    auto* button = new QPushButton(action->icon(), action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIconSize({24, 24});
    button->setAutoDefault(false);
    SetHint(button, action->toolTip());
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

inline QLabel* NewLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// An account check that could not ask the server: said as the start-up says a missing
// connection, never as a wrong password.
inline void ShowNoConnection(const TUTSetting& setting) {
    ShowMessageBox(setting.AccountMessage, QStringLiteral("回線を確認してください"), miError, mbOK,
                   mrOK);
}

// To screen readers a left-bar speed button is a button that is pressed or not; pressing it
// clicks it, as Space does (Qt's own toggle action would only flip it, not open its panel).
inline void LeftBarAccessible(QToolButton* button) {
    SetAccessibleRole(button, QAccessible::Button, Qt::Key_Space);
}

} // namespace WindowParts
