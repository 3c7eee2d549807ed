#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TUTSetting;
class TUpDown;

// The options dialog "各種設定": user ID and password of the maker's user site with a
// connection test, the number of packages processed at the same time and the publication
// level of the updates asked for. It works directly on the settings it is given; its caller
// writes them to "Setting.ini" when the user saves with "保存して閉じる".
class TfrmOption : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOption(QWidget* owner);

    // Shows the dialog modally on the settings; true when it was closed with "保存して閉じる".
    // Whatever it stored stays in the settings either way.
    static bool Execute(TUTSetting* setting, QWidget* owner);

    TUTSetting* Setting = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ShowValues();
    void btnConfirminationClick();
    void btnOKClick();

    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* edtUserID;
    QLabel* Label1;
    QLineEdit* edtUserPW;
    QPushButton* btnConfirmination;
    QLabel* Label4;
    QLineEdit* edtThreadNum;
    TUpDown* udThreadNum;
    QWidget* pnlUpdateLevel;
    QLabel* Label5;
    QComboBox* cboUpdateLevel;
    QPushButton* btnOK;
};

// An up-down pair of arrows that steps a number from Min to Max and writes it into its
// associated edit box, as the Windows up-down control does.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int min, int max, QWidget* parent);

    int Position() const { return FPosition; }
    // Clamped to Min..Max; the associated box shows the new position.
    void SetPosition(int position);

private:
    void Step(int delta);

    QLineEdit* FAssociate;
    int FMin;
    int FMax;
    int FPosition;
};
