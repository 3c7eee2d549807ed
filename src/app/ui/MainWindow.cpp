/*
 * Builds the main window, switches its panels and guards its closing. The constructor makes the
 * update manager, the actions, the left bar and the panels in that order, since each step uses the
 * earlier ones. Each left-bar click goes through btnWebDisplayClick, which finds the panel by the
 * button's tag and keeps it in FCurrentPanel. Start-up work waits for the first activation, and
 * the browser for the first exposure. A close passes FormCloseQuery before FormClose stores the
 * size.
 */
#include "app/ui/MainWindow.h"

#include "app/Update.h"
#include "app/ui/InfoPages.h"
#include "app/ui/InquiryArea.h"
#include "app/ui/StartupSequence.h"
#include "app/ui/UpdateArea.h"
#include "app/ui/WindowParts.h"
#include "common/MessageBox.h"
#include "common/ServingEvents.h"
#include "common/ui/FormTools.h"
#include "common/ui/ImageLists.h"
#include "pages/ui/DispURLPage.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"
#include "settings/ui/DlgOption.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>

using WindowParts::LeftBarAccessible;
using WindowParts::NewActionButton;
using WindowParts::ShowNoConnection;

namespace {

constexpr int kDesignClientWidth = 924;
constexpr int kDesignClientHeight = 642;
// A button ends at 10 + 151 = 161, which leaves 16 pixels of the bar free at its right.
constexpr int kLeftBarWidth = 177;
constexpr int kLeftButtonLeft = 10;
constexpr int kLeftButtonWidth = 151;
constexpr int kLeftButtonHeight = 41;
// How long a close keeps serving events after it has aborted a running update.
constexpr int kCloseWaitMs = 1000;

QToolButton* NewSpeedButton(const char* name, const QString& caption, const QString& hint, int top,
                            int tag, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setCheckable(true);
    button->setGeometry(kLeftButtonLeft, top, kLeftButtonWidth, kLeftButtonHeight);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A tool button by default takes the focus by Tab only; this adds the mouse click.
    button->setFocusPolicy(Qt::StrongFocus);
    LeftBarAccessible(button);
    SetTag(button, tag);
    SetHint(button, hint);
    return button;
}

} // namespace

// The order matters: the areas take references to the update manager and its settings, the left
// bar's buttons take their actions, and the update area's signals are connected to btnSend.
TfrmUpdateMain::TfrmUpdateMain() {
    CreateUpdate();
    setObjectName(QStringLiteral("frmUpdateMain"));
    // Screen readers see a window (a frame), not a filler with a title.
    SetAccessibleRole(this, QAccessible::Window);
    // Only a starting size; FormCreate replaces it with the one kept in the settings.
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
    FUpdateArea = new TUpdateArea(
        *FUpdate,
        {actOption, actUpdateGetSoftlist, actUpdateGetFileList, actUpdateExecute, actUpdateAbort},
        area);
    // Inquiries need a login, so the inquiry button follows the login state that the update area
    // reports.
    connect(FUpdateArea, &TUpdateArea::LoginChanged, btnSend, &QWidget::setEnabled);
    // The settings stay out of reach while a run is going on, so they cannot change under it.
    connect(FUpdateArea, &TUpdateArea::RunningChanged, actOption,
            [this](bool running) { actOption->setEnabled(!running); });
    FInquiryArea = new TInquiryArea(*FUpdate->Setting,
                                    {actSendAttachAdd, actSendAttachDelete, actSendExecute}, area);
    // All panels share the one grid cell and start hidden. FormCreate shows the first, and from
    // then on FCurrentPanel is the only one to be shown; a second visible panel would lie over it.
    for (QWidget* panel :
         {pnlInfo, static_cast<QWidget*>(FUpdateArea), static_cast<QWidget*>(FInquiryArea)}) {
        stack->addWidget(panel, 0, 0);
        panel->hide();
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sbLeft);
    layout->addWidget(area, 1);

    // Made but not started here; its timeout closes the window through the ordinary close path,
    // question included.
    timNewUpdateExecute = new QTimer(this);
    timNewUpdateExecute->setObjectName(QStringLiteral("timNewUpdateExecute"));
    timNewUpdateExecute->setInterval(500);
    connect(timNewUpdateExecute, &QTimer::timeout, this, &TfrmUpdateMain::timNewUpdateExecuteTimer);

    FormCreate();
    FStartup = new TStartupSequence(*this);
    // Runs last so that it finds the controls made above; the page buttons and pages come later
    // and are named by TInfoPages.
    NameControlsForAccessibility(this);
}

TfrmUpdateMain::~TfrmUpdateMain() {
    // The update manager saves "Setting.ini" and "SoftList.dat" as it goes; the parts that
    // show it go first.
    delete FUpdateArea;
    // Both areas hold references into FUpdate. Left to Qt, they would be deleted by the QWidget
    // destructor, which runs after this class's members, FUpdate among them, are gone.
    delete FInquiryArea;
    FUpdate.reset();
    FInfoPages.reset();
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
    // There is nothing to abort before a run has started.
    actUpdateAbort->setEnabled(false);
    // These fire wherever the focus is in the window, so TInquiryArea disables the two actions
    // outside its panel.
    actSendAttachAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    actSendAttachDelete->setShortcut(QKeySequence(Qt::Key_Delete));

    // Only these two are handled by the window itself; the others are handed to the update and
    // inquiry areas.
    connect(actOption, &QAction::triggered, this, &TfrmUpdateMain::actOptionExecute);
    connect(actBravik, &QAction::triggered, this, &TfrmUpdateMain::actBravikExecute);
}

// Without a hint, the tool tip falls back to the caption while the status tip stays empty:
// actSendAttachAdd shows "ファイルを添付する" as its tool tip.
QAction* TfrmUpdateMain::NewAction(const char* name, const QString& category,
                                   const QString& caption, const QString& hint, int image) {
    auto* action = new QAction(ImageListIcon(TImageList::imlIcon24, image), caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("Category", category);
    action->setProperty("ImageIndex", image);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setStatusTip(hint);
    action->setShortcutContext(Qt::WindowShortcut);
    // A window shortcut works only if its action is added to a widget of that window, even when no
    // button shows the action.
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
    // The number after the hint is the top edge, the next one the tag by which btnWebDisplayClick
    // picks the panel: 2 information, 0 update, 1 inquiry. The tops, from 32 to 220, are 47 apart,
    // the pitch the page buttons continue.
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
    // Matches the panel FormCreate shows first. No click is involved, so btnWebDisplayClick does
    // not run.
    CheckLeftButton(btnInfo);
    // 220 + 41 + 10 = 271 pixels, ending 10 below btnSend. The scroll area leaves this size alone,
    // and TInfoPages enlarges it for its buttons.
    bar->resize(kLeftBarWidth, 220 + kLeftButtonHeight + 10);
    sbLeft->setWidget(bar);
    sbLeft->setWidgetResizable(false);
}

void TfrmUpdateMain::CreateUpdate() {
    FUpdate = std::make_unique<TUpdate>();
    // The list request serves events while it runs, so a click or a close can arrive in the middle
    // of it; FormCloseQuery allows for that.
    FUpdate->RunListRequest = RunServingEvents;
    // A settings file that could not be written is said, at the save and at the end alike.
    FUpdate->OnSaveError = [](const QString& error) {
        ShowMessageBox(QStringLiteral("設定を保存できませんでした。\r\n") + error,
                       kApplicationTitle, miError, mbOK, mrOK);
    };
}

void TfrmUpdateMain::FormCreate() {
    // Steps in the order the window's creation handler takes them; the update manager came
    // first, for the update area (CreateUpdate).
    FInfoPages = std::make_unique<TInfoPages>(sbLeft->widget(), btnSend, pnlInfo->parentWidget());
    // Set before any page button is made: a button made without it would not reach its page when
    // clicked, nor be released when another is pressed.
    FInfoPages->OnButtonMade = [this](QAbstractButton* button) {
        FLeftButtons.append(button);
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { btnWebDisplayClick(button); });
    };
    resize(FUpdate->Setting->Width, FUpdate->Setting->Height);
    FCurrentPanel = pnlInfo;
    pnlInfo->show();
}

void TfrmUpdateMain::LoadInfoPage() {
    oWebBrowserEx1->Navigate(FUpdate->Setting->Servers.SupportPagesServer +
                             QStringLiteral("/QXupdate.php"));
}

// A checkable button flips its own state on a click, so clicking the pressed one would release it;
// setting every button again keeps it pressed. setChecked does not emit clicked, so this cannot
// loop back into btnWebDisplayClick.
void TfrmUpdateMain::CheckLeftButton(QAbstractButton* button) {
    for (QAbstractButton* b : FLeftButtons)
        b->setChecked(b == button);
}

void TfrmUpdateMain::RunStartupOnFirstActivation() {
    FStartupArmed = true;
}

// The event comes when the window loses activation as well as when it gains it, hence the
// isActiveWindow check. An activation before arming does nothing.
void TfrmUpdateMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !FStartupArmed || !isActiveWindow())
        return;
    // Disarmed before it runs: its boxes and dialogs reactivate the window when they close.
    FStartupArmed = false;
    // Left to the event loop so that the activation finishes before the first box opens.
    QTimer::singleShot(0, FStartup, &TStartupSequence::FormActivate);
}

// Show events come again when the window is hidden and shown; the filter, the centring and the
// page reset belong to the first one only. The filter cannot be installed in the constructor,
// because the native window does not exist yet.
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
        // The frame includes the title bar and borders, so the whole window is centred in the area
        // that desktop panels leave free, not just its contents.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FUpdateArea->ResetPages();
    ShowLevelCaption();
}

// Levels 1 to 3 have names of their own; any other value, 0 included, shows as "ユーザー". Level 2
// puts " [設計]" after the title. Called again after the options dialog, where the level may have
// changed.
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
    // Called whichever panel was current, and before the switch: after it, this would turn off the
    // attachment actions that Open() has just enabled.
    FInquiryArea->Leave();
    const int tag = Tag(sender);
    switch (tag) {
    case 0:
        FCurrentPanel = FUpdateArea;
        FUpdateArea->Open();
        break;
    case 1:
        FCurrentPanel = FInquiryArea;
        FInquiryArea->Open();
        break;
    case 2:
        FCurrentPanel = pnlInfo;
        break;
    default:
        // Page buttons carry their list index plus 3, so tag 5 is Pages().at(2). Each click takes
        // the page back to its home address, even if it is already shown.
        FCurrentPanel = FInfoPages->Pages().at(tag - 3);
        FInfoPages->Pages().at(tag - 3)->ShowHome();
        break;
    }
    // The bar remembers the tag of the shown panel; actOptionExecute reads it back.
    SetTag(sbLeft, tag);
    CheckLeftButton(sender);
    FCurrentPanel->show();
}

void TfrmUpdateMain::actOptionExecute() {
    // Saved at once, so that a crash or a kill later in the run keeps what the user saved.
    if (TfrmOption::Execute(FUpdate->Setting.get(), this))
        FUpdate->SaveSetting();
    // From here on the steps run whether the dialog was confirmed or cancelled, since they only
    // bring the window in line with the current settings.
    const bool login = FUpdate->Setting->LoginOK;
    actUpdateGetSoftlist->setEnabled(login);
    btnSend->setEnabled(login);
    // Tag 1 is the inquiry panel. It is left for the update panel whatever the login says, so that
    // it does not stay open when btnSend has just been disabled.
    if (Tag(sbLeft) == 1)
        btnUpdate->click();
    // Tested before the login, so that a user whose server cannot be reached is not told to
    // correct the ID and password.
    if (FUpdate->Setting->AccountCheck == acUnreachable)
        ShowNoConnection(*FUpdate->Setting);
    else if (!login)
        ShowMessageBox(
            QStringLiteral("ユーザーID、パスワードを正しく入力するまで一部機能が使えません"),
            QStringLiteral("ユーザー認証が通っていません"), miWarning, mbOK, mrOK);
    FUpdateArea->ShowProductPage();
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

// Raising a minimised window does not bring it back on screen, so it is restored first.
void TfrmUpdateMain::RaiseForSecondInstance() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// The size is stored only once the close is certain; a refused close leaves the settings as they
// were.
void TfrmUpdateMain::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

// False keeps the window open. With no run going on, it closes without a question.
bool TfrmUpdateMain::FormCloseQuery() {
    // The list request still runs below this call: the window closes once it has returned.
    if (FUpdateArea->DeferClose())
        return false;
    if (!FUpdate->IsUpdating())
        return true;
    const TMsgResult answer = ShowMessageBox(
        QStringLiteral(
            "アップデートが実行中です\r\n強制的に終了しますか？\r\n(進行中は未完状態に戻ります)"),
        QStringLiteral("アップデートが実行中です"), miWarning, mbOKCancel, mrCancel);
    // Any answer other than OK lets the update go on.
    if (answer != mrOK)
        return false;
    FUpdate->AbortUpdate();
    // Workers notice the abort at their next check; their notifications are served meanwhile.
    QElapsedTimer waited;
    waited.start();
    // Each pass serves events for up to 50 ms, until a full second has gone by; the close then
    // goes ahead without asking the workers again.
    while (waited.elapsed() < kCloseWaitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

// Width and height without the frame, the same measure resize() takes in FormCreate, so the window
// does not grow by its frame from run to run. Written to the file when the update manager goes.
void TfrmUpdateMain::FormClose() {
    FUpdate->Setting->Width = width();
    FUpdate->Setting->Height = height();
}

bool TfrmUpdateMain::eventFilter(QObject* watched, QEvent* event) {
    // On screen now. A desktop activates a new window by itself; a bare X server without a
    // window manager never does, and the start-up work would wait for an activation forever.
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        // An expose event also reports that the window has gone off screen, so isExposed() is
        // asked each time. Only an armed start-up needs the activation; other windows do not take
        // the focus.
        if (FStartupArmed && windowHandle()->isExposed() && !isActiveWindow())
            windowHandle()->requestActivate();
        // The exposure paints the window; the browser follows from the event loop.
        if (windowHandle()->isExposed() && oWebBrowserEx1->isHidden())
            QTimer::singleShot(0, oWebBrowserEx1, &QWidget::show);
        // The event must still reach the window, or it would not be painted.
        return false;
    }
    return QWidget::eventFilter(watched, event);
}
