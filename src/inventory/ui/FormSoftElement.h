#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TSoftElement;

// "更新するソフトウェア情報の変更": lets the user correct one product's install folder, update
// mode and last update number. Works on the entry itself and changes it only when the user
// confirms with "決　定" (result Accepted).
class TfrmSoftElement : public QDialog {
public:
    // Opens the product's update history for choosing an update number; true with the number's
    // text when the user chose one. Set by the opener, which knows the history dialog.
    using TSearchLog = std::function<bool(QWidget* owner, int softID, QString& historyNo)>;

    explicit TfrmSoftElement(QWidget* owner);
    ~TfrmSoftElement() override;

    TSoftElement* SoftElement() const { return FSoftElement; }
    void SetSoftElement(TSoftElement* value) { FSoftElement = value; }
    TSearchLog OnSearchLog;

    void ShowElement();
    void btnChangeInstallPathClick();
    void btnSearchLogClick();
    void btnApplyClick();

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* edtInstallPath;
    QToolButton* btnChangeInstallPath;
    QLabel* Label4;
    QComboBox* cboUpdateMode;
    QLabel* Label5;
    QLineEdit* edtLogNo;
    QPushButton* btnSearchLog;
    QLabel* Label6;
    QLabel* Label3;
    QPushButton* btnApply;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();

    TSoftElement* FSoftElement = nullptr;
};
