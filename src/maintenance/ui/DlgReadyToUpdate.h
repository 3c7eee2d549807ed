#pragma once

#include <QDialog>

class QLabel;
class QTimer;
class TUpdaterElement;
class TUpdaterList;

// "更新を行います・・・": downloads and unpacks the tool's own packages for the self-updater and
// writes its control file; it cannot be closed while the run goes on. Accepted when every
// package arrived; rejected when one failed or was aborted, when there was nothing to fetch, or
// when the control file could not be written (the self-updater would find none).
class TfrmReadyToUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReadyToUpdate(QWidget* owner);

    // The update manager's scheduler, not owned; set before the dialog is shown. Its events are
    // taken over for the run.
    TUpdaterList* UpdaterList = nullptr;

    bool StartUpdate();
    void UpdaterProgress(TUpdaterElement* worker);
    void UpdaterFinished();

    // Closing is refused while the run is in progress (close box, Escape, Alt+F4).
    void done(int result) override;

    QLabel* Label1;
    QLabel* Label2;
    QLabel* lblProgress;
    QTimer* timAutoStart;

    bool FRunning = false;
    bool FFailed = false;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void timAutoStartTimer();
};
