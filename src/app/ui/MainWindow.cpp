#include "app/ui/MainWindow.h"

#include "app/Update.h"
#include "app/ui/UpdateUI.h"
#include "common/Convert.h"
#include "common/MessageBox.h"
#include "common/ServingEvents.h"
#include "common/TextFile.h"
#include "common/ui/FormTools.h"
#include "common/ui/ImageLists.h"
#include "inquiry/SendMessage.h"
#include "inquiry/ui/InquiryPanel.h"
#include "inventory/SoftList.h"
#include "maintenance/SettingMigration.h"
#include "maintenance/ui/DlgReadyToUpdate.h"
#include "pages/DispURL.h"
#include "pages/ui/DispURLPage.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"
#include "update/ui/FileGrid.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kDesignClientWidth = 924;
constexpr int kDesignClientHeight = 642;
constexpr int kLeftBarWidth = 177;
constexpr int kLeftButtonLeft = 10;
constexpr int kLeftButtonWidth = 151;
constexpr int kLeftButtonHeight = 41;
// The update panel's pages at design size: the product scroll box with 3-pixel margins.
constexpr int kPageWidth = 662;
constexpr int kPageHeight = 512;
constexpr int kHeaderHeight = 48;
constexpr int kCloseWaitMs = 1000;
// The tool's own product on the update server.
constexpr int kOwnSoftID = 1063;
constexpr int kPageButtonPitch = 47;
constexpr int kPageButtonGap = 6;

// An account check that could not ask the server: said as the start-up says a missing
// connection, never as a wrong password.
void ShowNoConnection(const TUTSetting& setting) {
    ShowMessageBox(setting.AccountMessage, QStringLiteral("回線を確認してください"), miError, mbOK,
                   mrOK);
}

// The inquiry panel: the one place of the window that takes files dropped from the desktop.
class TSendPanel : public QWidget {
public:
    explicit TSendPanel(TfrmUpdateMain* window) : QWidget(window), FWindow(window) {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!LocalFiles(event->mimeData()).isEmpty())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const QStringList files = LocalFiles(event->mimeData());
        if (files.isEmpty())
            return;
        event->acceptProposedAction();
        FWindow->HandleDroppedFiles(files);
    }

private:
    static QStringList LocalFiles(const QMimeData* data) {
        QStringList files;
        if (!data->hasUrls())
            return files;
        for (const QUrl& url : data->urls()) {
            if (!url.isLocalFile())
                return {};
            files << url.toLocalFile();
        }
        return files;
    }

    TfrmUpdateMain* FWindow;
};

// To screen readers a left-bar speed button is a button that is pressed or not; pressing it
// clicks it, as Space does (Qt's own toggle action would only flip it, not open its panel).
void LeftBarAccessible(QToolButton* button) {
    SetAccessibleRole(button, QAccessible::Button, Qt::Key_Space);
}

QToolButton* NewSpeedButton(const char* name, const QString& caption, const QString& hint, int top,
                            int tag, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setCheckable(true);
    button->setGeometry(kLeftButtonLeft, top, kLeftButtonWidth, kLeftButtonHeight);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    LeftBarAccessible(button);
    SetTag(button, tag);
    SetHint(button, hint);
    return button;
}

// A push button that runs an action and follows the action's enabled state and icon, keeping
// a caption and hint of its own when it has them.
QPushButton* NewActionButton(const char* name, QAction* action, QWidget* parent) {
    auto* button = new QPushButton(action->icon(), action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIconSize({24, 24});
    button->setAutoDefault(false);
    SetHint(button, action->toolTip());
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

QLabel* NewLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

TfrmUpdateMain::TfrmUpdateMain() {
    setObjectName(QStringLiteral("frmUpdateMain"));
    // Screen readers see a window (a frame), not a filler with a title.
    SetAccessibleRole(this, QAccessible::Window);
    resize(kDesignClientWidth, kDesignClientHeight);
    BuildActions();
    BuildLeftBar();

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("pnlClient"));
    auto* stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    pnlInfo = new QWidget(area);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    oWebBrowserEx1 = new ToWebBrowserEx(pnlInfo);
    oWebBrowserEx1->setObjectName(QStringLiteral("oWebBrowserEx1"));
    oWebBrowserEx1->SetShow3DBorder(false);
    oWebBrowserEx1->setAccessibleName(QStringLiteral("お知らせ"));
    auto* info = new QHBoxLayout(pnlInfo);
    info->setContentsMargins(0, 0, 0, 0);
    info->addWidget(oWebBrowserEx1);
    // Shown once the window has been painted: a shown browser starts the browser engine.
    oWebBrowserEx1->hide();
    BuildUpdatePanel();
    pnlUpdate->setParent(area);
    pnlSend = new TSendPanel(this);
    pnlSend->setObjectName(QStringLiteral("pnlSend"));
    pnlSend->setParent(area);
    // The inquiry form's browser is never seen: one pixel, hidden, and silent.
    wbSendMessage = new ToWebBrowserEx(pnlSend);
    wbSendMessage->setObjectName(QStringLiteral("wbSendMessage"));
    wbSendMessage->setGeometry(0, 0, 1, 1);
    wbSendMessage->SetSilent(true);
    wbSendMessage->setAccessibleName(QStringLiteral("お問い合わせ"));
    for (QWidget* panel : {pnlInfo, pnlUpdate, pnlSend}) {
        stack->addWidget(panel, 0, 0);
        panel->hide();
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sbLeft);
    layout->addWidget(area, 1);

    timNewUpdateExecute = new QTimer(this);
    timNewUpdateExecute->setObjectName(QStringLiteral("timNewUpdateExecute"));
    timNewUpdateExecute->setInterval(500);
    connect(timNewUpdateExecute, &QTimer::timeout, this, &TfrmUpdateMain::timNewUpdateExecuteTimer);

    // The wheel on the update page moves the grid's selection wherever the pointer is.
    qApp->installEventFilter(this);
    FormCreate();
    FSendMessage = std::make_unique<TSendMessage>(FUpdate->Setting.get(), wbSendMessage);
    FInquiryPanel =
        new TInquiryPanel(pnlSend, wbSendMessage, FSendMessage.get(), FUpdate->Setting.get(),
                          actSendAttachAdd, actSendAttachDelete, actSendExecute);
    connect(this, &TfrmUpdateMain::FilesDropped, FInquiryPanel, &TInquiryPanel::HandleDroppedFiles);
    NameControlsForAccessibility(this);
}

TfrmUpdateMain::~TfrmUpdateMain() {
    qApp->removeEventFilter(this);
    // The update manager saves "Setting.ini" and "SoftList.dat" as it goes.
    FView.reset();
    FUpdate.reset();
    FURLList.reset();
}

void TfrmUpdateMain::BuildActions() {
    actOption = NewAction("actOption", QStringLiteral("Option"), QStringLiteral("各種設定"),
                          QStringLiteral("ユーザー設定を行います。"), 2);
    actUpdateGetSoftlist = NewAction("actUpdateGetSoftlist", QStringLiteral("アップデート"),
                                     QStringLiteral("ソフト一覧の再取得"),
                                     QStringLiteral("更新するソフトウェア一覧を再取得します"), 3);
    actBravik = NewAction("actBravik", QStringLiteral("Option"), QStringLiteral("Bravik先生"),
                          QStringLiteral("Bravik先生接続のために別ウィンドウで起動します"), 7);
    actSendAttachAdd = NewAction("actSendAttachAdd", QStringLiteral("お問い合わせ"),
                                 QStringLiteral("ファイルを添付する"), QString(), 0);
    actSendAttachDelete = NewAction("actSendAttachDelete", QStringLiteral("お問い合わせ"),
                                    QStringLiteral("添付をやめる"), QString(), 1);
    actSendExecute =
        NewAction("actSendExecute", QStringLiteral("お問い合わせ"),
                  QStringLiteral("この内容で送信する"), QStringLiteral("Quorinに送信します"), 4);
    actUpdateGetFileList = NewAction("actUpdateGetFileList", QStringLiteral("アップデート"),
                                     QStringLiteral("アップデート一覧の再取得"),
                                     QStringLiteral("更新対象一覧を再取得します"), 3);
    actUpdateExecute =
        NewAction("actUpdateExecute", QStringLiteral("アップデート"),
                  QStringLiteral("アップデートの実行"), QStringLiteral("更新を開始します"), 9);
    actUpdateAbort = NewAction(
        "actUpdateAbort", QStringLiteral("アップデート"), QStringLiteral("アップデートの強制中断"),
        QStringLiteral(
            "アップデートを強制的に中断します。特別な理由がない場合は止めないようにお願いします"),
        10);
    actUpdateAbort->setEnabled(false);
    actSendAttachAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    actSendAttachDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    // The attachment actions belong to the inquiry panel, which is not shown at start.
    actSendAttachAdd->setEnabled(false);
    actSendAttachDelete->setEnabled(false);

    connect(actOption, &QAction::triggered, this, &TfrmUpdateMain::actOptionExecute);
    connect(actBravik, &QAction::triggered, this, &TfrmUpdateMain::actBravikExecute);
    connect(actUpdateGetSoftlist, &QAction::triggered, this,
            &TfrmUpdateMain::actUpdateGetSoftlistExecute);
    connect(actUpdateGetFileList, &QAction::triggered, this,
            &TfrmUpdateMain::actUpdateGetFileListExecute);
    connect(actUpdateExecute, &QAction::triggered, this, &TfrmUpdateMain::actUpdateExecuteExecute);
    connect(actUpdateAbort, &QAction::triggered, this, &TfrmUpdateMain::actUpdateAbortExecute);
}

QAction* TfrmUpdateMain::NewAction(const char* name, const QString& category,
                                   const QString& caption, const QString& hint, int image) {
    auto* action = new QAction(ImageListIcon(TImageList::imlIcon24, image), caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("Category", category);
    action->setProperty("ImageIndex", image);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setStatusTip(hint);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    return action;
}

void TfrmUpdateMain::BuildLeftBar() {
    sbLeft = new QScrollArea(this);
    sbLeft->setObjectName(QStringLiteral("sbLeft"));
    sbLeft->setFixedWidth(kLeftBarWidth);
    sbLeft->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbLeft->setFrameShape(QFrame::NoFrame);
    sbLeft->setAccessibleName(QStringLiteral("メニュー"));
    // A scroll box is no tab stop; its buttons are.
    sbLeft->setFocusPolicy(Qt::NoFocus);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("sbLeftContent"));

    btnOption = NewActionButton("btnOption", actOption, bar);
    btnOption->setText(QStringLiteral("　各種設定　　　　"));
    SetHint(btnOption, QStringLiteral("設定を行います。"));
    btnOption->setGeometry(kLeftButtonLeft, 32, kLeftButtonWidth, kLeftButtonHeight);
    btnInfo = NewSpeedButton("btnInfo", QStringLiteral("　お知らせ　　　　　　"),
                             QStringLiteral("Quorinからのお知らせページです"), 79, 2, bar);
    btnUpdate = NewSpeedButton("btnUpdate", QStringLiteral("　アップデート更新　"),
                               QStringLiteral("QX製品のアップデートを行います。"), 126, 0, bar);
    btnBravik = NewActionButton("btnBravik", actBravik, bar);
    btnBravik->setText(QStringLiteral("　Bravik先生...　　"));
    btnBravik->setGeometry(kLeftButtonLeft, 173, kLeftButtonWidth, kLeftButtonHeight);
    btnSend = NewSpeedButton("btnSend", QStringLiteral("　お問い合わせ　　　"),
                             QStringLiteral("このソフトからQXへメッセージを送ることが出来ます"),
                             220, 1, bar);
    // The speed buttons of group 1: exactly one looks pressed. Not a QButtonGroup, which
    // leaves only its checked button in the Tab order and moves (and clicks) with the arrow keys.
    for (QToolButton* b : {btnInfo, btnUpdate, btnSend}) {
        FLeftButtons.append(b);
        connect(b, &QToolButton::clicked, this, [this, b] { btnWebDisplayClick(b); });
    }
    CheckLeftButton(btnInfo);
    bar->resize(kLeftBarWidth, 220 + kLeftButtonHeight + 10);
    sbLeft->setWidget(bar);
    sbLeft->setWidgetResizable(false);
}

void TfrmUpdateMain::BuildUpdatePanel() {
    pnlUpdate = new QWidget;
    pnlUpdate->setObjectName(QStringLiteral("pnlUpdate"));
    pnlUpdate->resize(kPageWidth, kHeaderHeight + kPageHeight);
    const QSize header = ImageListSize(TImageList::imlUpdatePhase);
    Image3 = NewLabel("Image3", QString(), pnlUpdate);
    Image3->setGeometry(3, 4, kLeftButtonWidth, 40);
    SetHint(Image3, QStringLiteral("更新一覧を取得し、更新を実行します"));
    Image2 = NewLabel("Image2", QString(), pnlUpdate);
    Image2->setGeometry(3 + kLeftButtonWidth + 4, 4, kLeftButtonWidth, 40);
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

    pgUpdate = new QStackedWidget(pnlUpdate);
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
}

void TfrmUpdateMain::BuildProductPage(QWidget* page) {
    imgSoftDisable = NewLabel("imgSoftDisable", QString(), page);
    imgSoftDisable->setGeometry(3, 2, 70, 40);
    imgSoftDisable->setPixmap(SoftDisablePicture());
    imgSoftDisable->hide();
    BitBtn1 = NewActionButton("BitBtn1", actUpdateGetSoftlist, page);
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

void TfrmUpdateMain::BuildUpdatePage(QWidget* page) {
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
            &TfrmUpdateMain::grdFileListMouseDown);
    page->installEventFilter(this);
    Anchor(grdFileList, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    btnUpdateExecute = NewActionButton("btnUpdateExecute", actUpdateExecute, page);
    btnUpdateExecute->setGeometry(3, 466, 180, 37);
    Anchor(btnUpdateExecute, Qt::LeftEdge | Qt::BottomEdge);
    btnUpdateAbort = NewActionButton("btnUpdateAbort", actUpdateAbort, page);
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

void TfrmUpdateMain::FormCreate() {
    // Steps in the order the window's creation handler takes them.
    FSortColumn = 0;
    FSortDescending = false;
    FUpdate = std::make_unique<TUpdate>();
    FUpdate->RunListRequest = RunServingEvents;
    // A settings file that could not be written is said, at the save and at the end alike.
    FUpdate->OnSaveError = [](const QString& error) {
        ShowMessageBox(QStringLiteral("設定を保存できませんでした。\r\n") + error,
                       kApplicationTitle, miError, mbOK, mrOK);
    };
    FView = std::make_unique<TUpdateView>(*FUpdate, this);
    FView->OnSoftElementChanged = [this](TSoftElement* element) { RefreshSoftPanels(element); };
    FURLList = std::make_unique<TDispURLList>();
    resize(FUpdate->Setting->Width, FUpdate->Setting->Height);
    FCurrentPanel = pnlInfo;
    pnlInfo->show();
    SetTag(pgUpdate, 0);
    wbSendMessage->setVisible(false);
}

void TfrmUpdateMain::LoadInfoPage() {
    oWebBrowserEx1->Navigate(FUpdate->Setting->Servers.SupportPagesServer +
                             QStringLiteral("/QXupdate.php"));
}

void TfrmUpdateMain::LoadInquiryForm() {
    wbSendMessage->Navigate(FUpdate->Setting->Servers.UpdateServer +
                            QStringLiteral("/~zizudor/verup_access7/toiawase.php3"));
}

void TfrmUpdateMain::CreateInfoPageButtons() {
    QWidget* bar = sbLeft->widget();
    auto* stack = static_cast<QGridLayout*>(pnlInfo->parentWidget()->layout());
    for (int a = 0; a < FURLList->Count(); ++a) {
        const TDispURLElement& element = *FURLList->Items(a);
        const int top = btnSend->y() + btnSend->height() + a * kPageButtonPitch + kPageButtonGap;
        auto* button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("btnPage%1").arg(a));
        button->setText(QStringLiteral("　") + element.Caption());
        button->setGeometry(btnSend->x(), top, btnSend->width(), btnSend->height());
        button->setCheckable(true);
        LeftBarAccessible(button);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(ImageListIcon(TImageList::imlIcon24, 6));
        button->setIconSize(ImageListSize(TImageList::imlIcon24));
        SetTag(button, a + 3);
        SetHint(button, element.Hint());
        FLeftButtons.append(button);
        connect(button, &QToolButton::clicked, this,
                [this, button] { btnWebDisplayClick(button); });
        // Tab goes down the left bar: the page buttons come right after btnSend.
        QWidget::setTabOrder(
            FLeftButtons.size() > 4 ? FLeftButtons.at(FLeftButtons.size() - 2) : btnSend, button);
        button->show();
        bar->resize(bar->width(), std::max(bar->height(), top + btnSend->height() + 10));

        auto* page = new TDispURLPage(element, pnlInfo->parentWidget(), FUpdate->Setting->UserID,
                                      FUpdate->Setting->UserPW);
        stack->addWidget(page, 0, 0);
        page->hide();
        FPages.append(page);
        // Named for screen readers as they were made: the button by its caption without the
        // padding blank, the page's navigation buttons by their hints.
        button->setAccessibleName(AccessibleNameOf(button->text(), element.Hint()));
        NameControlsForAccessibility(page);
    }
}

void TfrmUpdateMain::CheckLeftButton(QAbstractButton* button) {
    for (QAbstractButton* b : FLeftButtons)
        b->setChecked(b == button);
}

void TfrmUpdateMain::RunStartupOnFirstActivation() {
    FStartupArmed = true;
}

void TfrmUpdateMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !FStartupArmed || !isActiveWindow())
        return;
    // Disarmed before it runs: its boxes and dialogs reactivate the window when they close.
    FStartupArmed = false;
    // Left to the event loop so that the activation finishes before the first box opens.
    QTimer::singleShot(0, this, &TfrmUpdateMain::FormActivate);
}

void TfrmUpdateMain::FormActivate() {
    TUTSetting& setting = *FUpdate->Setting;
    // Drawn before the requests below block the thread.
    repaint();
    LoadInfoPage();
    LoadInquiryForm();

    if (FUpdate->CheckNewVersion(kOwnSoftID, setting.UpdateID) &&
        ShowMessageBox(QStringLiteral("新しい") + FUpdate->FileList->Items(0)->FTitle +
                           QStringLiteral("に更新できます。\r\n最新版に更新して良いですか？"),
                       kApplicationTitle, miInformation, mbYesNo, mrYes) == mrYes) {
        SelfUpdate();
        return;
    }

    if (!FURLList->LoadFromServer(setting.Servers)) {
        ShowMessageBox(FURLList->ErrorMessage(), QStringLiteral("回線を確認してください"), miError,
                       mbOK, mrOK);
    } else {
        CreateInfoPageButtons();
        if (setting.CheckAccount()) {
            setting.FirstBoot = false;
        } else if (setting.AccountCheck == acUnreachable) {
            // FirstBoot stays as it is: the next start asks again.
            ShowNoConnection(setting);
        } else if (setting.FirstBoot) {
            FirstStart();
        } else {
            ShowMessageBox(QStringLiteral("IDまたはPASSが違うようです。ご確認ください"),
                           kApplicationTitle, miWarning, mbOK, mrOK);
            actOption->trigger();
        }
    }

    actUpdateGetSoftlist->setEnabled(setting.LoginOK);
    btnSend->setEnabled(setting.LoginOK);
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
}

// Fetches the tool's own packages, hands them to the companion self-updater and closes the
// tool, whatever the outcome.
void TfrmUpdateMain::SelfUpdate() {
    {
        const auto oneAtATime = FUpdate->PrepareSelfUpdate();
        TfrmReadyToUpdate dialog(this);
        dialog.UpdaterList = FUpdate->UpdaterList.get();
        if (dialog.exec() == QDialog::Accepted) {
            if (!TUpdate::StartCompanion())
                ShowMessageBox(QStringLiteral("正しくインストールされていません！\r\n"
                                              "システムを保護するため、終了します。"),
                               kApplicationTitle, miError, mbOK, mrOK);
        } else {
            ShowMessageBox(QStringLiteral("更新準備中に致命的なエラーが発生しました。\r\n"
                                          "システムを保護するため、終了します。"),
                           kApplicationTitle, miError, mbOK, mrOK);
        }
    }
    timNewUpdateExecute->start();
}

// First start without a valid login: greet the user, or take over the previous update tool's
// account and update history.
void TfrmUpdateMain::FirstStart() {
    TUTSetting& setting = *FUpdate->Setting;
    TSettingMigration migration;
    switch (migration.CheckMigration()) {
    case mcNoPreviousTool:
        WelcomeStep();
        break;
    case mcTooOld:
    case mcFilesMissing:
        // FirstBoot stays set, so the next start says it again.
        ShowMessageBox(
            QStringLiteral("アップデートツールのバージョンが古く環境移行ができません。\r\n"
                           "このツールにはID、パスワードは入力せずに終了し、\r\n"
                           "アップデートツールをVer5.50にしてからもう一度起動してください。"),
            kApplicationTitle, miInformation, mbOK, mrOK);
        break;
    case mcPossible:
        if (ShowMessageBox(
                kApplicationTitle +
                    QStringLiteral(
                        "にようこそ。\r\n"
                        "お客様はアップデートツールver5から環境の引き継ぎが出来ます。\r\n"
                        "環境の移行を開始して良いですか？"),
                kApplicationTitle, miInformation, mbYesNo, mrYes) != mrYes) {
            WelcomeStep();
            break;
        }
        {
            const QString formerID = setting.UserID;
            const QString formerPW = setting.UserPW;
            setting.UserID = migration.UserID();
            setting.UserPW = migration.Password();
            if (!setting.CheckAccount() && setting.AccountCheck == acUnreachable) {
                // Not judged: nothing is taken over, so the next start offers the migration
                // again.
                setting.UserID = formerID;
                setting.UserPW = formerPW;
                ShowNoConnection(setting);
                break;
            }
        }
        if (setting.LoginOK) {
            actUpdateGetSoftlist->trigger();
            try {
                migration.ImportHistory(*FUpdate->SoftList);
            } catch (const EInOutError& e) {
                // The history file went away since the check: said as the general error
                // handler says it, and the sequence still ends with the login features on.
                // FirstBoot stays set, so a later first-start migration may take it over.
                ShowMessageBox(e.Message(), kApplicationTitle, miError, mbOK, mrOK);
                break;
            }
            ShowMessageBox(QStringLiteral("各種設定を取り込みました\r\n"
                                          "正しく取り込まれたかソフト設定を確認してください。"),
                           kApplicationTitle, miInformation, mbOK, mrOK);
            pgUpdate->setCurrentIndex(0);
            pgUpdateChange();
            setting.FirstBoot = false;
        } else {
            ShowMessageBox(
                QStringLiteral("UserID/パスワードが間違っているため取り込めませんでした。"),
                kApplicationTitle, miWarning, mbOK, mrOK);
            actOption->trigger();
            if (setting.LoginOK)
                setting.FirstBoot = false;
        }
        break;
    }
}

void TfrmUpdateMain::WelcomeStep() {
    ShowMessageBox(kApplicationTitle + QStringLiteral("にようこそ。\r\n"
                                                      "UserIDとパスワードを入力してください。"),
                   kApplicationTitle, miInformation, mbOK, mrOK);
    actOption->trigger();
    if (FUpdate->Setting->LoginOK)
        FUpdate->Setting->FirstBoot = false;
}

void TfrmUpdateMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    // Watched for its first exposure: see eventFilter.
    windowHandle()->installEventFilter(this);
    FormShow();
}

void TfrmUpdateMain::FormShow() {
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    pgUpdate->setCurrentIndex(0);
    DrawPhaseImage(0, 1);
    DrawPhaseImage(1, 2);
    ShowLevelCaption();
}

void TfrmUpdateMain::DrawPhaseImage(int page, int imageIndex) {
    QLabel* image = page == 0 ? Image2 : page == 1 ? Image3 : nullptr;
    if (!image)
        return;
    QPixmap bitmap(image->size());
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.drawPixmap(0, 0, ImageListPicture(TImageList::imlUpdatePhase, imageIndex));
    painter.end();
    image->setPixmap(bitmap);
}

void TfrmUpdateMain::ShowLevelCaption() {
    QString level;
    switch (FUpdate->Setting->UpdateLevel) {
    case 1:
        level = QStringLiteral("営業");
        break;
    case 2:
        level = QStringLiteral("設計");
        break;
    case 3:
        level = QStringLiteral("検証");
        break;
    default:
        level = QStringLiteral("ユーザー");
    }
    setWindowTitle(kApplicationTitle + QStringLiteral(" [") + level + QStringLiteral("]"));
}

void TfrmUpdateMain::btnWebDisplayClick(QAbstractButton* sender) {
    FCurrentPanel->hide();
    actSendAttachAdd->setEnabled(false);
    actSendAttachDelete->setEnabled(false);
    const int tag = Tag(sender);
    switch (tag) {
    case 0:
        FCurrentPanel = pnlUpdate;
        Image3Click();
        break;
    case 1:
        FSendMessage->PrepareMachineInfo();
        FCurrentPanel = pnlSend;
        actSendAttachAdd->setEnabled(true);
        actSendAttachDelete->setEnabled(true);
        FInquiryPanel->ShowUserInfo();
        break;
    case 2:
        FCurrentPanel = pnlInfo;
        break;
    default:
        FCurrentPanel = FPages.at(tag - 3);
        FPages.at(tag - 3)->ShowHome();
        break;
    }
    SetTag(sbLeft, tag);
    CheckLeftButton(sender);
    FCurrentPanel->show();
}

void TfrmUpdateMain::Image2Click() {
    if (FUpdate->IsUpdating() || FFetchingList)
        return;
    pgUpdate->setCurrentIndex(0);
    pgUpdateChange();
}

void TfrmUpdateMain::Image3Click() {
    if (FUpdate->IsUpdating() || FFetchingList)
        return;
    TUTSetting& setting = *FUpdate->Setting;
    if (!setting.LoginOK && setting.AccountUnknown()) {
        // No server has judged the account yet (it could not be reached): ask now.
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            setting.CheckAccount();
        }
        if (setting.LoginOK) {
            actUpdateGetSoftlist->setEnabled(true);
            btnSend->setEnabled(true);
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

void TfrmUpdateMain::pgUpdateChange() {
    pgUpdate->setEnabled(false);
    const int previous = Tag(pgUpdate);
    const int page = pgUpdate->currentIndex();
    DrawPhaseImage(previous, 2 * previous);
    DrawPhaseImage(page, 2 * page + 1);
    SetTag(pgUpdate, page);
    if (page == 1)
        actUpdateGetFileList->trigger();
    else if (page == 0 && !FUpdate->SoftList->Received())
        actUpdateGetSoftlist->trigger();
    pgUpdate->setEnabled(true);
}

bool TfrmUpdateMain::FormMouseWheel(int wheelDelta) {
    if (FCurrentPanel != pnlUpdate || pgUpdate->currentIndex() != 1)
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

void TfrmUpdateMain::actOptionExecute() {
    UpdateUI::ShowOptions(*FUpdate, this);
    const bool login = FUpdate->Setting->LoginOK;
    actUpdateGetSoftlist->setEnabled(login);
    btnSend->setEnabled(login);
    if (Tag(sbLeft) == 1)
        btnUpdate->click();
    if (FUpdate->Setting->AccountCheck == acUnreachable)
        ShowNoConnection(*FUpdate->Setting);
    else if (!login)
        ShowMessageBox(
            QStringLiteral("ユーザーID、パスワードを正しく入力するまで一部機能が使えません"),
            QStringLiteral("ユーザー認証が通っていません"), miWarning, mbOK, mrOK);
    pgUpdate->setCurrentIndex(0);
    pgUpdateChange();
    ShowLevelCaption();
}

void TfrmUpdateMain::actBravikExecute() {
    const QString address = FUpdate->Setting->Servers.RemoteSupportPage;
    // False when no browser or URL handler is registered; the user can still open it by hand.
    if (!QDesktopServices::openUrl(QUrl(address)))
        ShowMessageBox(
            QStringLiteral("Webブラウザを起動できませんでした。\r\n"
                           "お手数ですが、次のアドレスをブラウザで開いてください。\r\n") +
                address,
            QStringLiteral("Bravik先生"), miWarning, mbOK, mrOK);
}

void TfrmUpdateMain::timNewUpdateExecuteTimer() {
    close();
}

void TfrmUpdateMain::HandleDroppedFiles(const QStringList& files) {
    Q_EMIT FilesDropped(files);
}

void TfrmUpdateMain::RaiseForSecondInstance() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TfrmUpdateMain::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TfrmUpdateMain::FormCloseQuery() {
    // The list request still runs below this call: the window closes once it has returned.
    if (FFetchingList) {
        FCloseAfterFetch = true;
        return false;
    }
    if (!FUpdate->IsUpdating())
        return true;
    const TMsgResult answer = ShowMessageBox(
        QStringLiteral(
            "アップデートが実行中です\r\n強制的に終了しますか？\r\n(進行中は未完状態に戻ります)"),
        QStringLiteral("アップデートが実行中です"), miWarning, mbOKCancel, mrCancel);
    if (answer != mrOK)
        return false;
    FUpdate->AbortUpdate();
    // Workers notice the abort at their next check; their notifications are served meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kCloseWaitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

void TfrmUpdateMain::FormClose() {
    FUpdate->Setting->Width = width();
    FUpdate->Setting->Height = height();
}

bool TfrmUpdateMain::eventFilter(QObject* watched, QEvent* event) {
    // On screen now. A desktop activates a new window by itself; a bare X server without a
    // window manager never does, and the start-up work would wait for an activation forever.
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        if (FStartupArmed && windowHandle()->isExposed() && !isActiveWindow())
            windowHandle()->requestActivate();
        // The exposure paints the window; the browser follows from the event loop.
        if (windowHandle()->isExposed() && oWebBrowserEx1->isHidden())
            QTimer::singleShot(0, oWebBrowserEx1, &QWidget::show);
        return false;
    }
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
               isAncestorOf(static_cast<QWidget*>(watched))) {
        return FormMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    }
    return QWidget::eventFilter(watched, event);
}

// ---- product page

void TfrmUpdateMain::actUpdateGetSoftlistExecute() {
    actUpdateGetSoftlist->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FView->ClearSoftPanels();
    FView->GetSoftList();
    FView->BuildSoftPanels(sbSoftList, imgSoftDisable->pixmap());
    QApplication::restoreOverrideCursor();
    actUpdateGetSoftlist->setEnabled(true);
}

void TfrmUpdateMain::RefreshSoftPanels(TSoftElement*) {
    FView->ClearSoftPanels();
    FView->BuildSoftPanels(sbSoftList, imgSoftDisable->pixmap());
}

void TfrmUpdateMain::sbSoftListClick() {
    sbSoftList->setFocus(Qt::MouseFocusReason);
}

void TfrmUpdateMain::sbSoftListMouseWheel(int wheelDelta) {
    QScrollBar* bar = sbSoftList->verticalScrollBar();
    if (!bar->isEnabled() || bar->maximum() <= bar->minimum())
        return;
    // One notch of 120 is 15 pixels; halves round to even as the position's arithmetic does.
    bar->setValue(bar->value() - static_cast<int>(std::nearbyint(wheelDelta / 8.0)));
}

// ---- update page

void TfrmUpdateMain::actUpdateGetFileListExecute() {
    if (!FUpdate->SoftList->Received())
        actUpdateGetSoftlist->trigger();
    if (FUpdate->IsUpdating() || FFetchingList)
        return;
    if (!FRefreshAfterRun)
        lblRunResult->hide();
    // The request runs while the window serves its events: nothing may start a run meanwhile.
    actUpdateExecute->setEnabled(false);
    actUpdateAbort->setEnabled(false);
    bool fetched;
    {
        FFetchingList = true;
        const auto fetching = qScopeGuard([this] { FFetchingList = false; });
        fetched = FUpdate->GetFileList();
    }
    if (FCloseAfterFetch) {
        FCloseAfterFetch = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    if (!fetched) {
        ShowMessageBox(FUpdate->Message, kApplicationTitle, miNone, mbOK, mrOK);
        // The grid stays as it was; what is pending in the list may still be run.
        ShowListActions();
        return;
    }
    grdFileList->setEnabled(false);
    FUpdate->FileList->Sort(skID, true);
    SetupGrid(*grdFileList, false);
    FillGrid(*FUpdate->FileList, *grdFileList, false);
    grdFileList->setEnabled(true);
    const int pending = FUpdate->FileList->PendingCount();
    lblFileListInfo->setText(QString::number(pending) + QStringLiteral("個 ： ") +
                             Convert::FloatToStr(FUpdate->FileList->PendingSize()) +
                             QStringLiteral("MB"));
    grdFileList->setVisible(pending > 0);
    lblAlreadyNew->setVisible(pending == 0);
    ShowListActions();
}

// The actions of the update page between runs, whatever the last list request gave.
void TfrmUpdateMain::ShowListActions() {
    actUpdateExecute->setEnabled(!FUpdate->IsUpdating() && !grdFileList->isHidden() &&
                                 FUpdate->FileList->PendingCount() > 0);
    actUpdateAbort->setEnabled(FUpdate->IsUpdating());
}

void TfrmUpdateMain::actUpdateExecuteExecute() {
    lblRunResult->hide();
    lblUpdateAborting->hide();
    actOption->setEnabled(false);
    actUpdateExecute->setEnabled(false);
    actUpdateAbort->setEnabled(true);
    FUpdate->OnUpdateFinished = [this](TUpdate*) { UpdateFinished(); };
    if (FView->ExecuteUpdate(grdFileList))
        return;
    ShowMessageBox(FUpdate->Message, kApplicationTitle, miNone, mbOK, mrOK);
    actOption->setEnabled(true);
    actUpdateExecute->setEnabled(true);
    actUpdateAbort->setEnabled(false);
}

void TfrmUpdateMain::actUpdateAbortExecute() {
    // No run to stop (its end has already been handled): the page is simply between runs.
    if (!FUpdate->IsUpdating()) {
        lblUpdateAborting->hide();
        ShowListActions();
        return;
    }
    lblUpdateAborting->show();
    actUpdateAbort->setEnabled(false);
    QApplication::processEvents();
    // The run may have ended by itself while the label painted.
    if (FUpdate->IsUpdating())
        FUpdate->AbortUpdate();
}

void TfrmUpdateMain::UpdateFinished() {
    if (lblUpdateAborting->isVisible()) {
        ShowMessageBox(QStringLiteral("アップデートを中止しました。"),
                       QStringLiteral("中止しました"), miNone, mbOK, mrOK);
        lblUpdateAborting->hide();
    }
    const TUpdaterList::TRunResult& run = FUpdate->UpdaterList->LastRun();
    QString result =
        QStringLiteral("前回の実行：反映 %1件、失敗 %2件").arg(run.Applied).arg(run.Failed);
    if (run.Aborted > 0)
        result += QStringLiteral("、中止 %1件").arg(run.Aborted);
    lblRunResult->setText(result);
    lblRunResult->show();
    actOption->setEnabled(true);
    pgUpdate->setCurrentIndex(1);
    FRefreshAfterRun = true;
    const auto refreshed = qScopeGuard([this] { FRefreshAfterRun = false; });
    pgUpdateChange();
}

void TfrmUpdateMain::grdFileListMouseDown(int column) {
    if (FUpdate->IsUpdating())
        return;
    SortGridByHeading(*grdFileList, *FUpdate->FileList, column, FSortColumn, FSortDescending,
                      false);
}

void TfrmUpdateMain::TabSheet2Resize() {
    if (isVisible())
        FitGridColumns(*grdFileList);
}
