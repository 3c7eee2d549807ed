/*
 * Polls for the active modal window from a timer, which keeps firing inside the nested event loop
 * of exec(). WhenModal returns at once, so it is called before the dialog is opened.
 */
#include "support/ui/ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kPollMs = 10;
constexpr int kGraceMs = 1000;

// The QPointer turns null if the action's closing deletes the window, so neither a deleted nor a
// hidden one is reported.
void RejectIfStillOpen(QPointer<QWidget> modal) {
    QTimer::singleShot(kGraceMs, [modal] {
        if (modal && modal->isVisible()) {
            ADD_FAILURE() << "modal window " << modal->objectName().toStdString()
                          << " was left open by the test's action";
            if (auto* dialog = qobject_cast<QDialog*>(modal.data()))
                dialog->reject();
            else
                modal->close();
        }
    });
}

} // namespace

void WhenModal(std::function<void(QWidget*)> action, int timeoutMs) {
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(timer, &QTimer::timeout, [timer, waited, action, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->deleteLater();
            // Stopped before the action runs: the action may process events, and another tick
            // would run it a second time. The deferred deletion keeps the lambda's captures alive
            // meanwhile.
            timer->stop();
            QPointer<QWidget> guard(modal);
            action(modal);
            RejectIfStillOpen(guard);
        } else if (waited->elapsed() > timeoutMs) {
            timer->deleteLater();
            timer->stop();
            ADD_FAILURE() << "no modal window appeared within " << timeoutMs << " ms";
        }
    });
    timer->start(kPollMs);
}
