#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class TFileGrid;
class TSoftElement;
class TUpdate;
class TUpdaterElement;
class TplButton;

// The main window's actions the update area works: the window makes them (they belong to its
// shortcut context), the area runs the update ones and disables the options during a run.
struct TUpdateAreaActions {
    QAction* Option;
    QAction* GetSoftlist;
    QAction* GetFileList;
    QAction* Execute;
    QAction* Abort;
};

// The main window's update panel "pnlUpdate": the two header images that choose the page, the
// product page (one panel per product, the loading dialog of the list's refresh, the detail
// dialog) and the update page (the pending packages, the run on the progress grid, its sort and
// the wheel over it, the boxes of a run's messages). The use cases are the manager's (TUpdate);
// the window opens the area, asks it before closing and hears when a run starts and ends.
class TUpdateArea : public QWidget {
    Q_OBJECT
public:
    TUpdateArea(TUpdate& update, const TUpdateAreaActions& actions, QWidget* parent = nullptr);
    ~TUpdateArea() override;

    // The panel as the left bar opens it: the update page when the account allows.
    void Open();
    // The product page, fetching the product list when it has not come yet.
    void ShowProductPage();
    // The product page's header drawn as selected, without fetching: the window's first show.
    void ResetPages();
    // True while the update list is being fetched: the window closes once it has returned.
    bool DeferClose();

Q_SIGNALS:
    // The account was judged anew while opening the update page.
    void LoginChanged(bool loginOK);
    // An update run started (true) or ended, or could not start (false).
    void RunningChanged(bool running);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildProductPage(QWidget* page);
    void BuildUpdatePage(QWidget* page);
    void DrawPhaseImage(int page, int imageIndex);
    void Image2Click();
    void Image3Click();
    void pgUpdateChange();
    void actUpdateGetSoftlistExecute();
    // The software-list refresh (TUpdate::RefreshSoftList) shown by the loading dialog; true
    // when both steps ended well. The list's message is in the manager's Message either way.
    bool GetSoftList();
    void ClearSoftPanels();
    // Group captions, separators and one panel per product: found products first.
    void BuildSoftPanels();
    void AddSoftPanel(int index, QWidget* client, int row, const QPixmap& disableGraphic);
    QWidget* NewPanelControl(QWidget* control);
    void SoftPanelDblClick(TplButton* sender);
    // The product panels rebuilt from the product list as it stands.
    void RefreshSoftPanels(TSoftElement* element);
    void sbSoftListClick();
    void sbSoftListMouseWheel(int wheelDelta);
    bool FormMouseWheel(int wheelDelta);
    void actUpdateGetFileListExecute();
    void ShowListActions();
    void actUpdateExecuteExecute();
    // A worker's state written into its row of the progress grid.
    void UpdaterStateChanged(TUpdaterElement* worker);
    void actUpdateAbortExecute();
    void UpdateFinished();
    void grdFileListMouseDown(int column);
    void TabSheet2Resize();

    TUpdate& FUpdate;
    TUpdateAreaActions FActions;
    QLabel* Image2;
    QLabel* Image3;
    QStackedWidget* pgUpdate;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QPushButton* BitBtn1;
    QScrollArea* sbSoftList;
    QLabel* imgSoftDisable;
    QLabel* lblFileListInfo;
    TFileGrid* grdFileList;
    QPushButton* btnUpdateExecute;
    QPushButton* btnUpdateAbort;
    QLabel* lblUpdateAborting;
    QLabel* lblAlreadyNew;
    // What the last update run did, shown from its end until the user's next action there.
    QLabel* lblRunResult;
    // The product page's captions, separators and panels, rebuilt with the list.
    std::vector<QPointer<QWidget>> FPanelControls;
    // The progress grid shows a run of the update page (not the self-update's).
    bool FGridFollowsRun = false;
    // The grid's sort state: last header column clicked and its direction.
    int FSortColumn = 0;
    bool FSortDescending = false;
    // The update list is being fetched (the window serves its events meanwhile); a close asked
    // for then waits for the fetch to end.
    bool FFetchingList = false;
    bool FCloseAfterFetch = false;
    // The refresh that follows the end of a run keeps the run's result shown.
    bool FRefreshAfterRun = false;
};
