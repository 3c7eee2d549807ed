#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;
struct TSoftListProgress;

// "Now Loading...": runs the refresh of the software list it is given (the fetch from the
// server, then the detection over every product) and shows its two steps with their icons and
// progress bars. Ends with Accepted when both steps are done, with Abort (kAbort) when the
// refresh fails.
class TfrmLoading : public QDialog {
public:
    static constexpr int kAbort = 3;

    explicit TfrmLoading(QWidget* owner);

    // The refresh the dialog shows (TUpdate::RefreshSoftList); true when both steps ended well.
    std::function<bool(const TSoftListProgress& progress)> Refresh;

    void DrawStepImage(QLabel* image, int iconIndex);
    void timStartingTimer();

    QWidget* Panel1;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Label1;
    QLabel* Label2;
    QProgressBar* pbSoftList;
    QProgressBar* pbSoftCheck;
    QTimer* timStarting;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormActivate();
    void ShowStep(int step, int state);
    void ShowDetect(int index, int count);
    bool FWorkStarted = false; // the work of this showing has begun
};
