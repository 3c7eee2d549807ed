#pragma once

#include <QObject>

class TfrmUpdateMain;

// The main window's start-up sequence, run once on its first activation: page loads, the
// tool's own update check (and the self-update), page buttons, account check, first-start
// welcome and migration, then the features that need a valid login. It works the window's
// parts as the window lets it.
class TStartupSequence : public QObject {
    Q_OBJECT
public:
    explicit TStartupSequence(TfrmUpdateMain& window);

    void FormActivate();

private:
    void SelfUpdate();
    void FirstStart();
    void WelcomeStep();

    TfrmUpdateMain& FWindow;
};
