#include "app/ui/UpdateArea.h"

#include "app/Update.h"
#include "app/ui/Application.h"
#include "app/ui/WindowParts.h"
#include "common/Convert.h"
#include "common/MessageBox.h"
#include "common/ui/FormTools.h"
#include "common/ui/ImageLists.h"
#include "common/ui/UserMessageBox.h"
#include "inventory/SoftList.h"
#include "inventory/ui/FormLoading.h"
#include "inventory/ui/FormSoftElement.h"
#include "inventory/ui/SoftPanel.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"
#include "update/ui/FileGrid.h"
#include "update/ui/FormUpdateLog.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <exception>

using WindowParts::NewActionButton;
using WindowParts::NewLabel;
using WindowParts::ShowNoConnection;

namespace {

constexpr int kHeaderImageWidth = 151; // each of the two header images
// The pages at design size: the product scroll box with 3-pixel margins.
constexpr int kPageWidth = 662;
constexpr int kPageHeight = 512;
constexpr int kHeaderHeight = 48;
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
    historyNo = dialog.SelectedID();
    return true;
}

} // namespace

TUpdateArea::TUpdateArea(TUpdate& update, const TUpdateAreaActions& actions, QWidget* parent)
    : QWidget(parent), FUpdate(update), FActions(actions) {
    setObjectName(QStringLiteral("pnlUpdate"));
    resize(kPageWidth, kHeaderHeight + kPageHeight);
    const QSize header = ImageListSize(TImageList::imlUpdatePhase);
    Image3 = NewLabel("Image3", QString(), this);
    Image3->setGeometry(3, 4, kHeaderImageWidth, 40);
    SetHint(Image3, QStringLiteral("更新一覧を取得し、更新を実行します"));
    Image2 = NewLabel("Image2", QString(), this);
    Image2->setGeometry(3 + kHeaderImageWidth + 4, 4, kHeaderImageWidth, 40);
    SetHint(Image2, QStringLiteral("ソフトウェアの状態を確認し、設定を変更できます"));
    for (QLabel* image : {Image3, Image2}) {
        // Reached with Tab and worked with Enter or Space as well as with the mouse, which
        // leaves the focus where it is; a dotted frame shows the focus.
        image->setFocusPolicy(Qt::TabFocus);
        image->setStyleSheet(QStringLiteral("QLabel:focus { border: 1px dotted #202020; }"));
        SetAccessibleRole(image, QAccessible::Button, Qt::Key_Space);
        image->setCursor(Qt::PointingHandCursor);
        image->installEventFilter(this);
        image->setMinimumSize(header.boundedTo(image->size()));
    }

    pgUpdate = new QStackedWidget(this);
    pgUpdate->setObjectName(QStringLiteral("pgUpdate"));
    pgUpdate->setGeometry(0, kHeaderHeight, kPageWidth, kPageHeight);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    for (QWidget* page : {TabSheet1, TabSheet2}) {
        page->resize(kPageWidth, kPageHeight);
        pgUpdate->addWidget(page);
    }
    BuildProductPage(TabSheet1);
    BuildUpdatePage(TabSheet2);
    Anchor(pgUpdate, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    SetTag(pgUpdate, 0);

    FUpdate.UpdaterList->OnStateChange = [this](TUpdaterElement* w) { UpdaterStateChanged(w); };
    FUpdate.UpdaterList->OnUserMessage = [](const TUserMessage& m) { ShowUserMessage(m, miError); };

    connect(FActions.GetSoftlist, &QAction::triggered, this,
            &TUpdateArea::actUpdateGetSoftlistExecute);
    connect(FActions.GetFileList, &QAction::triggered, this,
            &TUpdateArea::actUpdateGetFileListExecute);
    connect(FActions.Execute, &QAction::triggered, this, &TUpdateArea::actUpdateExecuteExecute);
    connect(FActions.Abort, &QAction::triggered, this, &TUpdateArea::actUpdateAbortExecute);
    // The wheel on the update page moves the grid's selection wherever the pointer is.
    qApp->installEventFilter(this);
}

TUpdateArea::~TUpdateArea() {
    qApp->removeEventFilter(this);
    // The manager outlives the area: a run's end must not reach it any more.
    FUpdate.OnUpdateFinished = nullptr;
    FUpdate.UpdaterList->OnStateChange = nullptr;
    FUpdate.UpdaterList->OnUserMessage = nullptr;
    ClearSoftPanels();
}

void TUpdateArea::Open() {
    Image3Click();
}

void TUpdateArea::ShowProductPage() {
    pgUpdate->setCurrentIndex(0);
    pgUpdateChange();
}

void TUpdateArea::ResetPages() {
    pgUpdate->setCurrentIndex(0);
    DrawPhaseImage(0, 1);
    DrawPhaseImage(1, 2);
}

bool TUpdateArea::DeferClose() {
    if (!FFetchingList)
        return false;
    FCloseAfterFetch = true;
    return true;
}

bool TUpdateArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Image2 || watched == Image3)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == Image2)
                Image2Click();
            else
                Image3Click();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == Image2) {
            Image2Click();
            return true;
        }
        if (watched == Image3) {
            Image3Click();
            return true;
        }
        if (watched == sbSoftList->viewport())
            sbSoftListClick();
    } else if (event->type() == QEvent::Resize && watched == TabSheet2) {
        TabSheet2Resize();
    } else if (event->type() == QEvent::Wheel && watched == sbSoftList->viewport()) {
        sbSoftListMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    } else if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
               window()->isAncestorOf(static_cast<QWidget*>(watched))) {
        return FormMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    }
    return QWidget::eventFilter(watched, event);
}

void TUpdateArea::BuildProductPage(QWidget* page) {
    imgSoftDisable = NewLabel("imgSoftDisable", QString(), page);
    imgSoftDisable->setGeometry(3, 2, 70, 40);
    imgSoftDisable->setPixmap(SoftDisablePicture());
    imgSoftDisable->hide();
    BitBtn1 = NewActionButton("BitBtn1", FActions.GetSoftlist, page);
    BitBtn1->setGeometry(kPageWidth - 3 - 157, 5, 157, 37);
    Anchor(BitBtn1, Qt::TopEdge | Qt::RightEdge);
    sbSoftList = new QScrollArea(page);
    sbSoftList->setObjectName(QStringLiteral("sbSoftList"));
    sbSoftList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbSoftList->setAccessibleName(QStringLiteral("ソフト一覧"));
    // A click gives it the focus (sbSoftListClick), and so does Tab, before its panels: the
    // arrow keys then scroll it. Screen readers see the list of the products.
    sbSoftList->setFocusPolicy(Qt::StrongFocus);
    SetAccessibleRole(sbSoftList, QAccessible::List);
    sbSoftList->setGeometry(3, 48, 656, 461);
    sbSoftList->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("sbSoftListClient"));
    sbSoftList->setWidget(client);
    sbSoftList->verticalScrollBar()->setTracking(true);
    sbSoftList->viewport()->installEventFilter(this);
    Anchor(sbSoftList, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
}

void TUpdateArea::BuildUpdatePage(QWidget* page) {
    lblFileListInfo = NewLabel("lblFileListInfo", QString(), page);
    lblFileListInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFileListInfo->setGeometry(kPageWidth - 3 - 400, 8, 400, 20);
    Anchor(lblFileListInfo, Qt::TopEdge | Qt::RightEdge);
    grdFileList = new TFileGrid(page);
    grdFileList->setGeometry(3, 32, 656, 424);
    // Reached with Tab like every control a user works: the arrow keys then choose the entry
    // whose full text is shown.
    grdFileList->setFocusPolicy(Qt::StrongFocus);
    grdFileList->setTabKeyNavigation(false);
    grdFileList->setAccessibleName(QStringLiteral("アップデート一覧"));
    connect(grdFileList->horizontalHeader(), &QHeaderView::sectionPressed, this,
            &TUpdateArea::grdFileListMouseDown);
    page->installEventFilter(this);
    Anchor(grdFileList, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    btnUpdateExecute = NewActionButton("btnUpdateExecute", FActions.Execute, page);
    btnUpdateExecute->setGeometry(3, 466, 180, 37);
    Anchor(btnUpdateExecute, Qt::LeftEdge | Qt::BottomEdge);
    btnUpdateAbort = NewActionButton("btnUpdateAbort", FActions.Abort, page);
    btnUpdateAbort->setGeometry(189, 466, 200, 37);
    Anchor(btnUpdateAbort, Qt::LeftEdge | Qt::BottomEdge);
    lblUpdateAborting =
        NewLabel("lblUpdateAborting", QStringLiteral("停止しています。少々お待ちください"), page);
    QFont bold = lblUpdateAborting->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    lblUpdateAborting->setFont(bold);
    // Colour value 4418810 is the Windows BGR 0x436CFA.
    lblUpdateAborting->setStyleSheet(QStringLiteral("color: #fa6c43;"));
    lblUpdateAborting->setGeometry(399, 474, 260, 20);
    Anchor(lblUpdateAborting, Qt::LeftEdge | Qt::BottomEdge);
    lblUpdateAborting->hide();
    lblAlreadyNew = NewLabel(
        "lblAlreadyNew",
        QStringLiteral("アップデート項目はありません。\r\nシステムは最新になっています。"), page);
    QFont large = lblAlreadyNew->font();
    large.setPixelSize(16);
    lblAlreadyNew->setFont(large);
    lblAlreadyNew->setStyleSheet(QStringLiteral("color: navy;"));
    lblAlreadyNew->setAlignment(Qt::AlignCenter);
    lblAlreadyNew->setGeometry(3, 200, 656, 60);
    Anchor(lblAlreadyNew, Qt::LeftEdge | Qt::RightEdge);
    lblAlreadyNew->hide();
    // Beside the run's buttons, where the aborting label was: the two are never shown together.
    lblRunResult = NewLabel("lblRunResult", QString(), page);
    QFont result = lblRunResult->font();
    result.setBold(true);
    lblRunResult->setFont(result);
    lblRunResult->setStyleSheet(QStringLiteral("color: navy;"));
    lblRunResult->setWordWrap(true);
    lblRunResult->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblRunResult->setGeometry(395, 466, kPageWidth - 3 - 395, 37);
    Anchor(lblRunResult, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    lblRunResult->hide();
}

void TUpdateArea::DrawPhaseImage(int page, int imageIndex) {
    QLabel* image = page == 0 ? Image2 : page == 1 ? Image3 : nullptr;
    if (!image)
        return;
    QPixmap bitmap = PictureCanvas(image->size());
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.drawPixmap(0, 0, ImageListPicture(TImageList::imlUpdatePhase, imageIndex));
    painter.end();
    image->setPixmap(bitmap);
}

void TUpdateArea::Image2Click() {
    if (FUpdate.IsUpdating() || FFetchingList)
        return;
    pgUpdate->setCurrentIndex(0);
    pgUpdateChange();
}

void TUpdateArea::Image3Click() {
    if (FUpdate.IsUpdating() || FFetchingList)
        return;
    TUTSetting& setting = *FUpdate.Setting;
    if (!setting.LoginOK && setting.AccountUnknown()) {
        // No server has judged the account yet (it could not be reached): ask now.
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            setting.CheckAccount();
        }
        if (setting.LoginOK) {
            FActions.GetSoftlist->setEnabled(true);
            Q_EMIT LoginChanged(true);
        }
        if (setting.AccountCheck == acUnreachable) {
            ShowNoConnection(setting);
            return;
        }
    }
    if (setting.LoginOK) {
        pgUpdate->setCurrentIndex(1);
        pgUpdateChange();
    } else {
        ShowMessageBox(QStringLiteral("UserIDとパスワードを入力してください。"), kApplicationTitle,
                       miWarning, mbOK, mrOK);
    }
}

void TUpdateArea::pgUpdateChange() {
    pgUpdate->setEnabled(false);
    // The list request may throw (for the general error handler): the pages stay usable.
    const auto enable = qScopeGuard([this] { pgUpdate->setEnabled(true); });
    const int previous = Tag(pgUpdate);
    const int page = pgUpdate->currentIndex();
    DrawPhaseImage(previous, 2 * previous);
    DrawPhaseImage(page, 2 * page + 1);
    SetTag(pgUpdate, page);
    if (page == 1)
        FActions.GetFileList->trigger();
    else if (page == 0 && !FUpdate.SoftList->Received())
        FActions.GetSoftlist->trigger();
}

bool TUpdateArea::FormMouseWheel(int wheelDelta) {
    if (isHidden() || pgUpdate->currentIndex() != 1)
        return false;
    // Grid rows: row 0 is the heading, Row() is 0 when no entry is current.
    const int row = grdFileList->Row();
    if (wheelDelta < 0) {
        if (row + 1 < grdFileList->RowCount())
            grdFileList->SetRow(row + 1);
    } else if (wheelDelta > 0 && row > 1) {
        grdFileList->SetRow(row - 1);
    }
    return true;
}

// ---- product page

void TUpdateArea::actUpdateGetSoftlistExecute() {
    FActions.GetSoftlist->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClearSoftPanels();
    GetSoftList();
    BuildSoftPanels();
    QApplication::restoreOverrideCursor();
    FActions.GetSoftlist->setEnabled(true);
}

void TUpdateArea::RefreshSoftPanels(TSoftElement*) {
    ClearSoftPanels();
    BuildSoftPanels();
}

bool TUpdateArea::GetSoftList() {
    TfrmLoading dialog(this);
    dialog.Refresh = [this](const TSoftListProgress& progress) {
        return FUpdate.RefreshSoftList(progress);
    };
    return dialog.exec() == QDialog::Accepted;
}

void TUpdateArea::ClearSoftPanels() {
    for (const QPointer<QWidget>& control : FPanelControls)
        delete control.data();
    FPanelControls.clear();
}

QWidget* TUpdateArea::NewPanelControl(QWidget* control) {
    FPanelControls.emplace_back(control);
    control->show();
    return control;
}

void TUpdateArea::BuildSoftPanels() {
    const QPixmap disableGraphic = imgSoftDisable->pixmap();
    QWidget* client = sbSoftList->widget();
    client->resize(sbSoftList->viewport()->width(), client->height());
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
    ++k;
    for (int i = 0; i < list.Count(); ++i)
        if (!list.Items(i)->FFound)
            AddSoftPanel(i, client, k++, disableGraphic);
    // The box scrolls over every row it holds.
    client->setMinimumHeight(45 + 63 * k + 8);
}

void TUpdateArea::AddSoftPanel(int index, QWidget* client, int row, const QPixmap& disableGraphic) {
    const TSoftElement& entry = *FUpdate.SoftList->Items(index);
    auto* panel = new TSoftPanel(client);
    panel->setObjectName(QStringLiteral("SoftPanel%1").arg(index));
    panel->SetRow(row);
    panel->SetApplicationTitle(entry.FTitle);
    panel->SetInstallPath(entry.FInstallPath);
    panel->OnDblClick = [this](TplButton* sender) { SoftPanelDblClick(sender); };
    SetTag(panel, index);
    NewPanelControl(panel);
    if (entry.FUpdateMode == kDoNotUpdate)
        panel->SetDisableImage(disableGraphic);
    else if (entry.FFound)
        panel->SetFoundImage(ImageListPicture(TImageList::imlSoftEnabled, kFoundPicture),
                             QStringLiteral("インストール先が正しく見つかっています"));
    else
        panel->SetFoundImage(ImageListPicture(TImageList::imlSoftEnabled, kNotFoundPicture),
                             QStringLiteral("インストール先が見つかりませんでした"));
}

void TUpdateArea::SoftPanelDblClick(TplButton* sender) {
    TSoftElement* entry = FUpdate.SoftList->Items(Tag(sender));
    bool changed;
    {
        TfrmSoftElement dialog(this);
        dialog.SetSoftElement(entry);
        dialog.OnSearchLog = SearchLog;
        changed = dialog.exec() == QDialog::Accepted;
    }
    // The page is rebuilt from here: the panel that was double-clicked goes with it.
    if (changed)
        RefreshSoftPanels(entry);
}

void TUpdateArea::sbSoftListClick() {
    sbSoftList->setFocus(Qt::MouseFocusReason);
}

void TUpdateArea::sbSoftListMouseWheel(int wheelDelta) {
    QScrollBar* bar = sbSoftList->verticalScrollBar();
    if (!bar->isEnabled() || bar->maximum() <= bar->minimum())
        return;
    // One notch of 120 is 15 pixels; halves round to even as the position's arithmetic does.
    bar->setValue(bar->value() - static_cast<int>(std::nearbyint(wheelDelta / 8.0)));
}

// ---- update page

void TUpdateArea::actUpdateGetFileListExecute() {
    if (!FUpdate.SoftList->Received())
        FActions.GetSoftlist->trigger();
    if (FUpdate.IsUpdating() || FFetchingList)
        return;
    if (!FRefreshAfterRun)
        lblRunResult->hide();
    // The request runs while the window serves its events: nothing may start a run meanwhile.
    FActions.Execute->setEnabled(false);
    FActions.Abort->setEnabled(false);
    bool fetched;
    {
        FFetchingList = true;
        // Also when a line of the reply cannot be read: the error goes on to the general error
        // handler, the grid stays as it was and the run stays off until a list is read whole
        // (the list now holds what came before the bad line, not what the grid shows), and a
        // close asked for meanwhile still happens.
        const auto fetching = qScopeGuard([this] {
            FFetchingList = false;
            if (FCloseAfterFetch) {
                FCloseAfterFetch = false;
                QTimer::singleShot(0, window(), &QWidget::close);
            }
        });
        fetched = FUpdate.GetFileList();
    }
    if (!fetched) {
        ShowMessageBox(FUpdate.Message, kApplicationTitle, miNone, mbOK, mrOK);
        // The grid stays as it was; what is pending in the list may still be run.
        ShowListActions();
        return;
    }
    grdFileList->setEnabled(false);
    FUpdate.FileList->Sort(skID, true);
    SetupGrid(*grdFileList, false);
    FillGrid(*FUpdate.FileList, *grdFileList, false);
    grdFileList->setEnabled(true);
    const int pending = FUpdate.FileList->PendingCount();
    lblFileListInfo->setText(QString::number(pending) + QStringLiteral("個 ： ") +
                             Convert::FloatToStr(FUpdate.FileList->PendingSize()) +
                             QStringLiteral("MB"));
    grdFileList->setVisible(pending > 0);
    lblAlreadyNew->setVisible(pending == 0);
    ShowListActions();
}

// The actions of the update page between runs, whatever the last list request gave.
void TUpdateArea::ShowListActions() {
    FActions.Execute->setEnabled(!FUpdate.IsUpdating() && !grdFileList->isHidden() &&
                                 FUpdate.FileList->PendingCount() > 0);
    FActions.Abort->setEnabled(FUpdate.IsUpdating());
}

void TUpdateArea::actUpdateExecuteExecute() {
    lblRunResult->hide();
    lblUpdateAborting->hide();
    Q_EMIT RunningChanged(true);
    FActions.Execute->setEnabled(false);
    FActions.Abort->setEnabled(true);
    FUpdate.OnUpdateFinished = [this](TUpdate*) { UpdateFinished(); };
    const bool started = FUpdate.StartUpdateRun([this] {
        FGridFollowsRun = true;
        grdFileList->setEnabled(false);
        SetupGrid(*grdFileList, false);
        FillGrid(*FUpdate.FileList, *grdFileList, false);
        grdFileList->setEnabled(true);
        grdFileList->SetRow(grdFileList->RowCount() - 1);
    });
    if (started)
        return;
    ShowMessageBox(FUpdate.Message, kApplicationTitle, miNone, mbOK, mrOK);
    Q_EMIT RunningChanged(false);
    FActions.Execute->setEnabled(true);
    FActions.Abort->setEnabled(false);
}

void TUpdateArea::UpdaterStateChanged(TUpdaterElement* worker) {
    if (FGridFollowsRun)
        ShowWorkerOnGrid(*grdFileList, *worker);
}

void TUpdateArea::actUpdateAbortExecute() {
    // No run to stop (its end has already been handled): the page is simply between runs.
    if (!FUpdate.IsUpdating()) {
        lblUpdateAborting->hide();
        ShowListActions();
        return;
    }
    lblUpdateAborting->show();
    FActions.Abort->setEnabled(false);
    QApplication::processEvents();
    // The run may have ended by itself while the label painted.
    if (FUpdate.IsUpdating())
        FUpdate.AbortUpdate();
}

void TUpdateArea::UpdateFinished() {
    if (lblUpdateAborting->isVisible()) {
        ShowMessageBox(QStringLiteral("アップデートを中止しました。"),
                       QStringLiteral("中止しました"), miNone, mbOK, mrOK);
        lblUpdateAborting->hide();
    }
    const TUpdaterList::TRunResult& run = FUpdate.UpdaterList->LastRun();
    QString result =
        QStringLiteral("前回の実行：反映 %1件、失敗 %2件").arg(run.Applied).arg(run.Failed);
    if (run.Aborted > 0)
        result += QStringLiteral("、中止 %1件").arg(run.Aborted);
    if (run.Refused > 0)
        result += QStringLiteral("、対象外 %1件").arg(run.Refused);
    lblRunResult->setText(result);
    lblRunResult->show();
    Q_EMIT RunningChanged(false);
    pgUpdate->setCurrentIndex(1);
    FRefreshAfterRun = true;
    const auto refreshed = qScopeGuard([this] { FRefreshAfterRun = false; });
    // Called from the last worker's end hand-off, whose thread would swallow an error of the
    // list request silently: it is shown here as the general error handler shows it.
    try {
        pgUpdateChange();
    } catch (const std::exception& e) {
        TApplication::ShowException(QString::fromLocal8Bit(e.what()));
    }
}

void TUpdateArea::grdFileListMouseDown(int column) {
    if (FUpdate.IsUpdating())
        return;
    SortGridByHeading(*grdFileList, *FUpdate.FileList, column, FSortColumn, FSortDescending, false);
}

void TUpdateArea::TabSheet2Resize() {
    if (window()->isVisible())
        FitGridColumns(*grdFileList);
}
