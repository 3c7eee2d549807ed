/*
 * Shows the applied updates of the saved list and lets the user pick one as the point to roll back
 * to. The constructor only builds widgets and connections; the data comes in FormShow, which
 * showEvent calls, so SoftID and RollbackMode must be set before the dialog is shown. Heading
 * presses reorder the list loaded there and refill the grid from it, and SelectedID reads the pick
 * back from the grid, not from the list.
 */
#include "update/ui/FormUpdateLog.h"

#include "common/DateTime.h"
#include "platform/Paths.h"
#include "update/FileList.h"
#include "update/ui/FileGrid.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr double kInitialStateDate = 36526; // 2000/01/01

std::unique_ptr<TFileElement> InitialStateEntry(int softID, const QString& category) {
    auto entry = std::make_unique<TFileElement>();
    entry->FID = 0;
    entry->FRegistDate = kInitialStateDate;
    entry->FSoftID = softID;
    entry->FGroupID = softID;
    entry->FCategory = category;
    entry->FDescription = {
        QStringLiteral("こちらを選択すると、アップデートしていない初期状態に戻すことが出来ます。")};
    entry->FTitle = QStringLiteral("初期出荷状態");
    entry->FSize = 0;
    // The history layout shows applied entries only, so without this the row would not appear.
    entry->FApplied = true;
    entry->FUpdateDate = kInitialStateDate;
    entry->FTimeStamp = 0;
    entry->FApplyOrder = 0;
    return entry;
}

} // namespace

TfrmUpdateLog::TfrmUpdateLog(QWidget* owner)
    : QDialog(owner), FFileList(std::make_unique<TFileList>()) {
    setObjectName(QStringLiteral("frmUpdateLog"));
    setWindowTitle(QStringLiteral("アップデート履歴"));
    resize(832, 585);

    pnlList = new QWidget(this);
    pnlList->setObjectName(QStringLiteral("pnlList"));
    grdFileList = new TFileGrid(pnlList);
    auto* listLayout = new QVBoxLayout(pnlList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(grdFileList);
    pnlList->installEventFilter(this);
    connect(grdFileList->horizontalHeader(), &QHeaderView::sectionPressed, this,
            &TfrmUpdateLog::grdFileListMouseDown);

    pnlExecute = new QWidget(this);
    pnlExecute->setObjectName(QStringLiteral("pnlExecute"));
    pnlExecute->setFixedHeight(59);
    btnRollback =
        new QPushButton(QStringLiteral("この履歴までアップデートしたことにする"), pnlExecute);
    btnRollback->setObjectName(QStringLiteral("btnRollback"));
    btnRollback->setGeometry(8, 12, 300, 35);
    connect(btnRollback, &QPushButton::clicked, this, &QDialog::accept);
    BitBtn1 = new QPushButton(QStringLiteral("閉じる"), pnlExecute);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Auto-default buttons of a dialog answer Enter; this keeps Enter from choosing the close
    // button.
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    auto* executeLayout = new QHBoxLayout(pnlExecute);
    executeLayout->addWidget(btnRollback);
    executeLayout->addStretch(1);
    executeLayout->addWidget(BitBtn1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlList, 1);
    layout->addWidget(pnlExecute);
}

// Defaulted here because the header only forward-declares TFileList, and unique_ptr needs the
// complete type to delete it.
TfrmUpdateLog::~TfrmUpdateLog() = default;

// Needs a current data row: without one Row() is 0, which is the heading row.
QString TfrmUpdateLog::SelectedID() const {
    return grdFileList->Cell(0, grdFileList->Row());
}

void TfrmUpdateLog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as on restoring a minimized
    // window; reloading then would lose the selection and sort order.
    if (!event->spontaneous())
        FormShow();
}

void TfrmUpdateLog::FormShow() {
    FSortColumn = 0;
    FSortDescending = false;
    FFileList->Clear();
    FFileList->LoadFromFile(QFile::decodeName(QByteArray::fromStdString(Paths::ProgramFolder())));
    if (SoftID > 0) {
        // Runs backwards because a deletion shifts the later entries down: after Delete(1) the old
        // entry 2 is at 1, already checked, and i goes on to 0.
        for (int i = FFileList->Count() - 1; i >= 0; --i)
            if (FFileList->Items(i)->FSoftID != SoftID)
                FFileList->Delete(i);
        // Read before the insertion, while entry 0 is still one of the product's own; empty when
        // it has none.
        const QString category =
            FFileList->Count() > 0 ? FFileList->Items(0)->FCategory : QString();
        FFileList->Insert(0, InitialStateEntry(SoftID, category));
    }
    // Grid rows hold copies of the entries and their list positions, so the list is put in order
    // before FillGrid.
    FFileList->Sort(skID, true);
    SetupGrid(*grdFileList, true);
    FillGrid(*FFileList, *grdFileList, true);
    grdFileList->SetRow(1);
    btnRollback->setVisible(RollbackMode);
    if (parentWidget()) {
        // The frame rectangle includes the title bar, and move() places the frame's corner, so the
        // whole window is centred.
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->window()->frameGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmUpdateLog::grdFileListMouseDown(int column) {
    SortGridByHeading(*grdFileList, *FFileList, column, FSortColumn, FSortDescending, true);
}

void TfrmUpdateLog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmUpdateLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnlList && event->type() == QEvent::Resize)
        pnlListResize();
    return QDialog::eventFilter(watched, event);
}

void TfrmUpdateLog::pnlListResize() {
    // Resizes before the dialog is shown are skipped; FormShow lays the columns out.
    if (isVisible())
        FitGridColumns(*grdFileList);
}
