/*
 * Runs the tool's own update behind a dialog that starts and ends by itself. Showing it starts a
 * timer, the timer starts the run, and the scheduler's callbacks then report progress and
 * completion. FRunning blocks closing between start and completion, while FFailed collects
 * failures on the way and decides the dialog's result. UpdaterList must be set before the timer
 * fires.
 */
#include "maintenance/ui/DlgReadyToUpdate.h"

#include "common/MessageBox.h"
#include "common/TextFile.h"
#include "common/ui/UserMessageBox.h"
#include "maintenance/AutoUpdate.h"
#include "update/Updater.h"
#include "update/UpdaterList.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>

namespace {

// The labels start at 16 and are 314 wide, which leaves the same margin at the right: 16 + 314 +
// 16 = 346.
constexpr int kClientWidth = 346;
constexpr int kClientHeight = 154;

} // namespace

TfrmReadyToUpdate::TfrmReadyToUpdate(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmReadyToUpdate"));
    setWindowTitle(QStringLiteral("更新を行います・・・"));
    setFixedSize(kClientWidth, kClientHeight);

    Label1 =
        new QLabel(QStringLiteral("システム更新を行います。お手を離してお待ちください。"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red; font-size: 12px;"));
    Label1->setGeometry(16, 24, 314, 20);
    Label2 = new QLabel(QStringLiteral("更新するファイルをダウンロードしています。"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setGeometry(16, 64, 314, 20);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setGeometry(16, 104, 314, 20);

    timAutoStart = new QTimer(this);
    timAutoStart->setObjectName(QStringLiteral("timAutoStart"));
    timAutoStart->setInterval(1000);
    timAutoStart->setSingleShot(true);
    connect(timAutoStart, &QTimer::timeout, this, &TfrmReadyToUpdate::timAutoStartTimer);
}

void TfrmReadyToUpdate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The run waits for the one-second timer, so the dialog can be painted before the download
    // begins.
    timAutoStart->start();
}

void TfrmReadyToUpdate::closeEvent(QCloseEvent* event) {
    if (FRunning)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TfrmReadyToUpdate::done(int result) {
    // Escape gets here through reject without a close event, so the check in closeEvent alone
    // would not hold it.
    if (!FRunning)
        QDialog::done(result);
}

void TfrmReadyToUpdate::timAutoStartTimer() {
    timAutoStart->stop();
    StartUpdate();
}

bool TfrmReadyToUpdate::StartUpdate() {
    FFailed = false;
    FRunning = true;
    UpdaterList->OnStateChange = [this](TUpdaterElement* worker) { UpdaterProgress(worker); };
    UpdaterList->OnComplete = [this](TUpdaterList*) { UpdaterFinished(); };
    UpdaterList->OnUserMessage = [](const TUserMessage& m) { ShowUserMessage(m, miError); };
    bool written = false;
    try {
        written = TAutoUpdate::StartUpdate(
            *UpdaterList, [](const TUserMessage& m) { ShowUserMessage(m, miNone); });
    } catch (const EInOutError& e) {
        ShowMessageBox(e.Message(), kApplicationTitle, miError, mbOK, mrOK);
    }
    if (!written) {
        // Without a control file the self-updater cannot finish, so the run, if one started,
        // ends as a failure; with nothing to fetch nothing would ever end the dialog.
        FFailed = true;
        // While the run is active, its completion callback ends the dialog later, and FFailed set
        // above turns that end into a rejection.
        if (!UpdaterList->Active())
            UpdaterFinished();
    }
    return written;
}

void TfrmReadyToUpdate::UpdaterProgress(TUpdaterElement* worker) {
    lblProgress->setText(QString::number(worker->Received()) + QStringLiteral(" / ") +
                         QString::number(worker->TotalSize()));
    // FFailed is not cleared here: one failed package rejects the run even when later ones
    // succeed.
    if (worker->State() == usError || worker->State() == usAborted)
        FFailed = true;
}

void TfrmReadyToUpdate::UpdaterFinished() {
    // Must come before done, which ignores the call while FRunning is set and would leave the
    // dialog open.
    FRunning = false;
    // A package that failed (a refused signature too) must not leave the self-updater a
    // control file that would install the rest.
    if (FFailed)
        TAutoUpdate().DiscardControlFile();
    done(FFailed ? QDialog::Rejected : QDialog::Accepted);
}
