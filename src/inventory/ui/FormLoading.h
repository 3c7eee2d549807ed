#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;
class TSoftList;

// "Now Loading...": fetches the software list from the server and runs the detection over
// every product, showing the two steps with their icons and progress bars. Ends with
// Accepted when both steps are done, with Abort (kAbort) when the server request fails.
class TfrmLoading : public QDialog {
public:
    static constexpr int kAbort = 3;

    explicit TfrmLoading(QWidget* owner);

    TSoftList* FSoftList = nullptr;
    QString FUserID;
    QString FPassword;
    QString FUpdateServer;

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
    bool FWorkStarted = false; // the work of this showing has begun
};
