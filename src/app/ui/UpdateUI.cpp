/*
 * Puts the update manager on screen: draws the software list as panels, runs the dialogs and
 * copies an update run's progress into a grid. A panel carries its list index as a tag; a double
 * click turns the tag back into the entry and reports an accepted edit through
 * OnSoftElementChanged. ExecuteUpdate remembers the grid it fills, and later state callbacks write
 * to that grid. Panels must be rebuilt when list positions change, or their tags name other
 * entries. The manager must outlive the view, whose destructor still uses it.
 */
#include "app/ui/UpdateUI.h"

#include "app/Update.h"
#include "common/ui/FormTools.h"
#include "common/ui/ImageLists.h"
#include "common/ui/UserMessageBox.h"
#include "inventory/SoftList.h"
#include "inventory/ui/FormLoading.h"
#include "inventory/ui/FormSoftElement.h"
#include "inventory/ui/SoftPanel.h"
#include "settings/UTSetting.h"
#include "settings/ui/DlgOption.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"
#include "update/ui/FileGrid.h"
#include "update/ui/FormUpdateLog.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

namespace {

constexpr int kFoundPicture = 2;
constexpr int kNotFoundPicture = 3;
constexpr int kDoNotUpdate = 1;

// The history dialog in its rollback mode for one product.
bool SearchLog(QWidget* owner, int softID, QString& historyNo) {
    TfrmUpdateLog dialog(owner);
    dialog.SoftID = softID;
    dialog.RollbackMode = true;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written only on acceptance, so a cancelled dialog leaves the caller's value as it was.
    historyNo = dialog.SelectedID();
    return true;
}

} // namespace

void UpdateUI::ShowOptions(TUpdate& update, QWidget* owner) {
    // Saved at once, so that a crash or a kill later in the run keeps what the user saved.
    if (TfrmOption::Execute(update.Setting.get(), owner))
        update.SaveSetting();
}

TUpdateView::TUpdateView(TUpdate& update, QWidget* owner) : FUpdate(update), FOwner(owner) {
    FUpdate.UpdaterList->OnStateChange = [this](TUpdaterElement* w) { UpdaterStateChanged(w); };
    FUpdate.UpdaterList->OnUserMessage = [](const TUserMessage& m) { ShowUserMessage(m, miError); };
}

TUpdateView::~TUpdateView() {
    // The state handler captures this view, so it must be unhooked before the view is gone.
    FUpdate.UpdaterList->OnStateChange = nullptr;
    FUpdate.UpdaterList->OnUserMessage = nullptr;
    // The panels are children of the scroll box's widget, not of the view, and their double-click
    // handlers capture the view, so they are deleted here.
    ClearSoftPanels();
}

bool TUpdateView::GetSoftList() {
    TfrmLoading dialog(FOwner);
    FLoadingForm = &dialog;
    dialog.Refresh = [this](const TSoftListProgress& progress) {
        return FUpdate.RefreshSoftList(progress);
    };
    const int result = dialog.exec();
    // The dialog lives on this stack frame; the pointer is valid only while exec runs.
    FLoadingForm = nullptr;
    return result == QDialog::Accepted;
}

void TUpdateView::ClearSoftPanels() {
    // A control already destroyed with its parent reads as null here, and deleting null does
    // nothing.
    for (const QPointer<QWidget>& control : FPanelControls)
        delete control.data();
    FPanelControls.clear();
}

QWidget* TUpdateView::NewPanelControl(QWidget* control) {
    FPanelControls.emplace_back(control);
    // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
    control->show();
    return control;
}

// Adds to whatever panels exist, so call ClearSoftPanels before building again.
void TUpdateView::BuildSoftPanels(QScrollArea* scrollBox, const QPixmap& disableGraphic) {
    QWidget* client = scrollBox->widget();
    // The width is set first because the separators are measured from it: a client 400 wide gets
    // lines of 378.
    client->resize(scrollBox->viewport()->width(), client->height());
    const auto group = [&](const char* name, const QString& text, int top) {
        auto* caption = new QLabel(text, client);
        caption->setObjectName(QString::fromLatin1(name));
        // At 12 points the shipped face's letters reach the separator 20 pixels below the
        // caption's top; one point less keeps them above it (docs/ARCHITECTURE.md).
        QFont font = caption->font();
        font.setPointSize(11);
        caption->setFont(font);
        caption->move(12, top);
        caption->adjustSize();
        NewPanelControl(caption);
        auto* line = new QFrame(client);
        line->setObjectName(QString::fromLatin1(name) + QStringLiteral("Line"));
        line->setFrameShape(QFrame::NoFrame);
        line->setAutoFillBackground(true);
        line->setStyleSheet(QStringLiteral("background-color: #808080;"));
        line->setGeometry(12, top + 20, client->width() - 12 - 10, 1);
        Anchor(line, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
        NewPanelControl(line);
    };
    const TSoftList& list = *FUpdate.SoftList;
    group("lblFoundGroup", QStringLiteral("インストールされている製品（アップデートできます）"),
          16);
    int k = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->FFound)
            AddSoftPanel(i, client, k++, disableGraphic);
    group("lblNotFoundGroup", QStringLiteral("見つからなかった製品（アップデートできません）"),
          80 + 63 * k);
    // The second caption uses up one row number. With three found and two missing products the
    // panels take rows 0 to 2 and 4 to 5, k ends at 6 and the minimum height is 45 + 378 + 8 =
    // 431.
    ++k;
    for (int i = 0; i < list.Count(); ++i)
        if (!list.Items(i)->FFound)
            AddSoftPanel(i, client, k++, disableGraphic);
    // The box scrolls over every row it holds.
    client->setMinimumHeight(45 + 63 * k + 8);
}

void TUpdateView::AddSoftPanel(int index, QWidget* client, int row, const QPixmap& disableGraphic) {
    const TSoftElement& entry = *FUpdate.SoftList->Items(index);
    auto* panel = new TSoftPanel(client);
    panel->setObjectName(QStringLiteral("SoftPanel%1").arg(index));
    panel->SetRow(row);
    panel->SetApplicationTitle(entry.FTitle);
    panel->SetInstallPath(entry.FInstallPath);
    panel->OnDblClick = [this](TplButton* sender) { SoftPanelDblClick(sender); };
    // The tag is the list index, not the row; the two differ once found products are moved ahead
    // of missing ones.
    SetTag(panel, index);
    NewPanelControl(panel);
    // Tested before FFound, so a product in this mode shows the disable picture even when it was
    // found.
    if (entry.FUpdateMode == kDoNotUpdate)
        panel->SetDisableImage(disableGraphic);
    else if (entry.FFound)
        panel->SetFoundImage(ImageListPicture(TImageList::imlSoftEnabled, kFoundPicture),
                             QStringLiteral("インストール先が正しく見つかっています"));
    else
        panel->SetFoundImage(ImageListPicture(TImageList::imlSoftEnabled, kNotFoundPicture),
                             QStringLiteral("インストール先が見つかりませんでした"));
}

void TUpdateView::SoftPanelDblClick(TplButton* sender) {
    TSoftElement* entry = FUpdate.SoftList->Items(Tag(sender));
    bool changed;
    {
        // The inner block destroys the dialog before the change handler runs.
        TfrmSoftElement dialog(FOwner);
        dialog.SetSoftElement(entry);
        dialog.OnSearchLog = SearchLog;
        changed = dialog.exec() == QDialog::Accepted;
    }
    // The page is rebuilt from here: the panel that was double-clicked goes with it.
    if (changed && OnSoftElementChanged)
        OnSoftElementChanged(entry);
}

bool TUpdateView::ExecuteUpdate(TFileGrid* grid) {
    return FUpdate.StartUpdateRun([this, grid] {
        // Set before the grid is filled, so that state changes from here on reach this grid.
        FProgressGrid = grid;
        grid->setEnabled(false);
        SetupGrid(*grid, false);
        FillGrid(*FUpdate.FileList, *grid, false);
        grid->setEnabled(true);
        grid->SetRow(grid->RowCount() - 1);
    });
}

void TUpdateView::UpdaterStateChanged(TUpdaterElement* worker) {
    TFileGrid* grid = FProgressGrid;
    // Null before the first run, and again if the grid has been destroyed.
    if (!grid)
        return;
    const int row = grid->FindRow(QString::number(worker->ID()));
    if (row < 0)
        return;
    grid->SetCell(6, row, UpdaterStateCaption(worker->State()));
    if (worker->State() == usDownloading) {
        grid->SetCell(4, row, QString::number(worker->Received() / 1000));
        grid->SetCell(5, row, QString::number(worker->TotalSize() / 1000));
    } else if (worker->State() == usExtracting) {
        grid->SetRow(row);
        if (grid->RowCount() > 1) {
            // The row becomes the last visible one, or the list starts at its top.
            const int visible = qMax(1, grid->viewport()->height() / TFileGrid::kRowHeight);
            // With room for 4 rows, row 10 gives top 7, so rows 7 to 10 show. Grid rows count from
            // 1 here and model rows from 0, hence top - 1 below.
            const int top = row - visible + 1;
            if (top > 0)
                grid->scrollTo(grid->model()->index(top - 1, 0), QAbstractItemView::PositionAtTop);
            else
                grid->scrollToTop();
        }
    }
}
