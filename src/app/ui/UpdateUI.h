#pragma once

#include <QPixmap>
#include <QPointer>
#include <functional>
#include <vector>

class QScrollArea;
class QWidget;
class TFileGrid;
class TSoftElement;
class TUpdate;
class TUpdaterElement;
class TfrmLoading;
class TplButton;

// The update manager's operations that open windows. They live beside the windows, so the
// manager itself stays free of them.
namespace UpdateUI {

// The options dialog on the manager's settings; "保存して閉じる" writes "Setting.ini" at once
// (TUpdate::SaveSetting, whose OnSaveError hears of a failure).
void ShowOptions(TUpdate& update, QWidget* owner);

} // namespace UpdateUI

// The update manager's window half: the product panels it builds and clears, the loading
// dialog, the detail dialog, the progress grid an update run writes into, and the boxes of a
// run's messages (the scheduler's OnUserMessage, while the view exists).
class TUpdateView {
public:
    TUpdateView(TUpdate& update, QWidget* owner);
    ~TUpdateView();
    TUpdateView(const TUpdateView&) = delete;
    TUpdateView& operator=(const TUpdateView&) = delete;

    // The software-list refresh (TUpdate::RefreshSoftList) shown by the loading dialog; true
    // when both steps ended well. The list's message is in the manager's Message either way.
    bool GetSoftList();
    void ClearSoftPanels();
    // Group captions, separators and one panel per product: found products first.
    void BuildSoftPanels(QScrollArea* scrollBox, const QPixmap& disableGraphic);
    void AddSoftPanel(int index, QWidget* client, int row, const QPixmap& disableGraphic);
    void SoftPanelDblClick(TplButton* sender);

    // Starts an update run (TUpdate::StartUpdateRun) and shows it on the grid: false with the
    // manager's Message set when one of the maker's products is running.
    bool ExecuteUpdate(TFileGrid* grid);
    // A worker's state written into its row of the progress grid.
    void UpdaterStateChanged(TUpdaterElement* worker);

    // Called with the edited entry after the detail dialog ended with OK.
    std::function<void(TSoftElement*)> OnSoftElementChanged;

    TFileGrid* ProgressGrid() const { return FProgressGrid; }
    const std::vector<QPointer<QWidget>>& PanelControls() const { return FPanelControls; }
    TfrmLoading* LoadingForm() const { return FLoadingForm; }

private:
    QWidget* NewPanelControl(QWidget* control);

    TUpdate& FUpdate;
    QWidget* FOwner;
    std::vector<QPointer<QWidget>> FPanelControls;
    QPointer<TFileGrid> FProgressGrid;
    TfrmLoading* FLoadingForm = nullptr;
};
