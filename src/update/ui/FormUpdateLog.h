#pragma once

#include <QDialog>
#include <memory>

class QPushButton;
class TFileGrid;
class TFileList;

// "アップデート履歴": the update history of one product (SoftID > 0) or of every product, read
// from "FileList.dat", with an initial-state entry (number 0) for a single product. In rollback
// mode the user can pick an entry: the dialog then ends with Accepted and the caller reads the
// update number from column 0 of the grid's current row.
class TfrmUpdateLog : public QDialog {
public:
    explicit TfrmUpdateLog(QWidget* owner);
    ~TfrmUpdateLog() override;

    int SoftID = 0;
    bool RollbackMode = false;
    int FSortColumn = 0;
    bool FSortDescending = false;

    // The update number of the grid's current row.
    QString SelectedID() const;
    TFileList& FileList() { return *FFileList; }

    void grdFileListMouseDown(int column);

    QWidget* pnlList;
    TFileGrid* grdFileList;
    QWidget* pnlExecute;
    QPushButton* BitBtn1;
    QPushButton* btnRollback;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void pnlListResize();

    std::unique_ptr<TFileList> FFileList;
};
