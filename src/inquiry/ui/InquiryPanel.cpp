/*
 * Builds the inquiry form in code and leads one inquiry from input to reply. A send first passes
 * the checks on required fields, address, attachments and total size, then a confirmation, and
 * only then goes to TSendMessage. The tag on the browser widget carries the state: 1 while a reply
 * is awaited, 0 otherwise. The send handler sets it and returns; the browser's DocumentComplete
 * signal later reads the result and ends the sending state. PrepareShow belongs before the form is
 * used, so that the machine report has time to collect.
 */
#include "inquiry/ui/InquiryPanel.h"

#include "common/Convert.h"
#include "common/MessageBox.h"
#include "common/TextFile.h"
#include "common/ui/FileDialogs.h"
#include "common/ui/FormTools.h"
#include "common/ui/ImageLists.h"
#include "common/ui/plButton.h"
#include "inquiry/InquiryChecks.h"
#include "inquiry/SendMessage.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kDetailWidth = 599;
constexpr int kDetailHeight = 579;
constexpr int kLeft = 30;
constexpr int kFieldLeft = 190;
// 599 - 30 = 569, measured inside pnlSendDetail; a full-width field is therefore 569 - 30 = 539
// wide.
constexpr int kRight = kDetailWidth - 30;

const QString kSendCaption = QStringLiteral("お問い合わせを送信");

QLabel* NewLabel(const QString& text, const QRect& geometry, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

// Returns the control with its own type, so that creating, naming and placing it fit into one
// assignment.
template <class T> T* Named(T* control, const char* name, const QRect& geometry) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

// The memo's lines as a string list holds them: a final line break adds no empty line.
QStringList MemoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    // "a\nb\n" splits into "a", "b" and an empty rest, which is dropped. Of "a\n\n" one empty line
    // remains, the one the user really typed.
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

} // namespace

TInquiryPanel::TInquiryPanel(QWidget* pnlSend, ToWebBrowserEx* wbSendMessage,
                             TSendMessage* sendMessage, TUTSetting* setting,
                             QAction* actSendAttachAdd, QAction* actSendAttachDelete,
                             QAction* actSendExecute)
    : QObject(pnlSend), wbSendMessage(wbSendMessage), FSendMessage(sendMessage), FSetting(setting),
      actSendAttachAdd(actSendAttachAdd), actSendAttachDelete(actSendAttachDelete),
      actSendExecute(actSendExecute) {
    // Uses the action members for the button, the menu and the send button, so it can run only
    // after the initialiser list has set them.
    BuildControls(pnlSend);
    connect(actSendAttachAdd, &QAction::triggered, this, &TInquiryPanel::actSendAttachAddExecute);
    connect(actSendAttachDelete, &QAction::triggered, this,
            &TInquiryPanel::actSendAttachDeleteExecute);
    connect(actSendExecute, &QAction::triggered, this, &TInquiryPanel::actSendExecuteExecute);
    connect(wbSendMessage, &ToWebBrowserEx::DocumentComplete, this,
            &TInquiryPanel::wbSendMessageDocumentComplete);
    // The browser also reports pages that are no reply, such as the form itself; with the tag at 0
    // the handler ignores them.
    SetTag(wbSendMessage, 0);
}

// Positions are fixed pixels inside pnlSendDetail, and only that frame moves when the panel is
// resized. The closing loop turns off dropping for the widgets that exist by then, so new controls
// have to be created before it.
void TInquiryPanel::BuildControls(QWidget* pnlSend) {
    sbSendMesage = new QScrollArea(pnlSend);
    sbSendMesage->setObjectName(QStringLiteral("sbSendMesage"));
    sbSendMesage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbSendMesage->setFrameShape(QFrame::NoFrame);
    // The scroll area leaves the content's size alone; sbSendMesageResize sets it instead.
    sbSendMesage->setWidgetResizable(false);
    auto* layout = new QVBoxLayout(pnlSend);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sbSendMesage);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sbSendMesageContent"));
    content->resize(kDetailWidth, kDetailHeight);
    sbSendMesage->setWidget(content);
    // The viewport is watched rather than the area, because its width is what remains beside a
    // vertical scroll bar.
    sbSendMesage->viewport()->installEventFilter(this);

    auto* detail = new QFrame(content);
    pnlSendDetail = Named<QWidget>(detail, "pnlSendDetail", {0, 0, kDetailWidth, kDetailHeight});
    detail->setFrameShape(QFrame::Box);
    detail->setAutoFillBackground(true);
    QPalette white = detail->palette();
    white.setColor(QPalette::Window, Qt::white);
    detail->setPalette(white);

    auto* title = NewLabel(QStringLiteral("お問い合わせをQuorinに送信します"),
                           {0, 16, kDetailWidth, 28}, detail);
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPixelSize(18);
    big.setBold(true);
    title->setFont(big);

    cboBunrui1 = Named(new QComboBox(detail), "cboBunrui1", {kLeft, 62, 150, 24});
    cboBunrui1->addItems(
        {QStringLiteral("Korven9"), QStringLiteral("Korven8"), QStringLiteral("図面依頼"),
         QStringLiteral("Ombrel"), QStringLiteral("Pellisto"), QStringLiteral("Draxel"),
         QStringLiteral("ハードウェア"), QStringLiteral("ソフトウェア"), QStringLiteral("その他")});
    NewLabel(QStringLiteral("の"), {kLeft + 156, 62, 20, 24}, detail);
    cboBunrui2 = Named(new QComboBox(detail), "cboBunrui2", {kLeft + 178, 62, 110, 24});
    cboBunrui2->addItems({QStringLiteral("操作"), QStringLiteral("不具合"), QStringLiteral("要望"),
                          QStringLiteral("その他")});
    NewLabel(QStringLiteral("について"), {kLeft + 294, 62, 80, 24}, detail);
    for (QComboBox* box : {cboBunrui1, cboBunrui2})
        box->setCurrentIndex(0);

    NewLabel(QStringLiteral("件名"), {kLeft, 98, 200, 18}, detail);
    edtTitle = Named(new QLineEdit(detail), "edtTitle", {kLeft, 116, kRight - kLeft, 24});
    NewLabel(QStringLiteral("本文"), {kLeft, 148, 200, 18}, detail);
    memBody = Named(new QPlainTextEdit(detail), "memBody", {kLeft, 166, kRight - kLeft, 180});

    Button1 =
        Named(new QPushButton(QStringLiteral("添付"), detail), "Button1", {kLeft, 356, 70, 26});
    Button1->setAutoDefault(false);
    // Button, context menu and shortcut all run the same action, so disabling the action stops all
    // of them.
    connect(Button1, &QPushButton::clicked, actSendAttachAdd, &QAction::trigger);
    lvAddedFile =
        Named(new QTreeWidget(detail), "lvAddedFile", {kLeft + 80, 356, kRight - kLeft - 80, 70});
    lvAddedFile->setHeaderLabels({QStringLiteral("ファイル名")});
    lvAddedFile->setHeaderHidden(true);
    lvAddedFile->setRootIsDecorated(false);
    lvAddedFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvAddedFile->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvAddedFile->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvAddedFile->setContextMenuPolicy(Qt::CustomContextMenu);
    pmSend = new QMenu(lvAddedFile);
    pmSend->setObjectName(QStringLiteral("pmSend"));
    pmSend->addAction(actSendAttachAdd);
    pmSend->addAction(actSendAttachDelete);
    // The delete entry is brought up to date just before the menu appears, not on every change of
    // the selection.
    connect(pmSend, &QMenu::aboutToShow, this, &TInquiryPanel::pmSendPopup);
    // A scrolling view reports the point in its viewport's coordinates, so it is the viewport that
    // maps it to the screen.
    connect(lvAddedFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmSend->popup(lvAddedFile->viewport()->mapToGlobal(at)); });

    NewLabel(QStringLiteral("ユーザーID"), {kLeft, 440, kFieldLeft - kLeft, 24}, detail);
    edtUserID = Named(new QLineEdit(detail), "edtUserID", {kFieldLeft, 440, 180, 24});
    // Read-only instead of disabled: the ID can still be clicked, selected and copied, while Tab
    // passes it by.
    edtUserID->setReadOnly(true);
    edtUserID->setFocusPolicy(Qt::ClickFocus);
    QPalette grey = edtUserID->palette();
    grey.setColor(QPalette::Base, QColor(0xF0, 0xF0, 0xF0));
    edtUserID->setPalette(grey);
    NewLabel(QStringLiteral("お名前"), {kLeft, 470, kFieldLeft - kLeft, 24}, detail);
    edtUserName = Named(new QLineEdit(detail), "edtUserName", {kFieldLeft, 470, 180, 24});
    NewLabel(QStringLiteral("あなたのメールアドレス"), {kLeft, 500, kFieldLeft - kLeft, 24},
             detail);
    edtEmail = Named(new QLineEdit(detail), "edtEmail", {kFieldLeft, 500, kRight - kFieldLeft, 24});

    lblSending = Named(new QLabel(QStringLiteral("送信しています..."), detail), "lblSending",
                       {kLeft, 540, 200, 24});
    lblSending->hide();
    btnSending = Named(new TplButton(detail), "btnSending", {kRight - 200, 534, 200, 36});
    btnSending->SetButtonStyle(bsRoundRect);
    // 14811105 and 5435269 as Windows writes colours, red in the low byte.
    btnSending->SetGradBeginColor(QColor(0xE1, 0xFF, 0xE1));
    btnSending->SetGradEndColor(QColor(0x85, 0xEF, 0x52));
    btnSending->CaptionA().SetCaption(QStringLiteral("この内容で送信する　　"));
    btnSending->CaptionA().SetAlignment(taRight);
    SetHint(btnSending, actSendExecute->toolTip());
    // The button is not tied to the action by itself. Its state is copied once here and again
    // whenever the action changes, which greys it out during a send.
    btnSending->setEnabled(actSendExecute->isEnabled());
    connect(actSendExecute, &QAction::changed, btnSending,
            [this] { btnSending->setEnabled(actSendExecute->isEnabled()); });
    btnSending->OnClick = [this](TplButton*) { actSendExecute->trigger(); };

    // These are the boxes the user types in; eventFilter turns their focus changes into
    // InputBoxEnter and InputBoxExit. A further text box has to be added here, or Insert and
    // Delete would act on the attachments while it is being edited.
    for (QWidget* box : std::initializer_list<QWidget*>{memBody, edtTitle, edtEmail, edtUserName})
        box->installEventFilter(this);
    // Screen readers name the boxes after their labels.
    sbSendMesage->setAccessibleName(QStringLiteral("お問い合わせ"));
    // A scroll box is no tab stop; the controls in it are, and it follows them.
    sbSendMesage->setFocusPolicy(Qt::NoFocus);
    cboBunrui1->setAccessibleName(QStringLiteral("分類"));
    cboBunrui2->setAccessibleName(QStringLiteral("内容"));
    edtTitle->setAccessibleName(QStringLiteral("件名"));
    memBody->setAccessibleName(QStringLiteral("本文"));
    // Tab goes on to the next control, as in every other box of the form, instead of typing a tab.
    memBody->setTabChangesFocus(true);
    lvAddedFile->setAccessibleName(QStringLiteral("ファイル名"));
    edtUserID->setAccessibleName(QStringLiteral("ユーザーID"));
    edtUserName->setAccessibleName(QStringLiteral("お名前"));
    edtEmail->setAccessibleName(QStringLiteral("あなたのメールアドレス"));
    // Files dropped anywhere on the panel go to the panel, not into a text box.
    for (QWidget* child : pnlSend->findChildren<QWidget*>())
        child->setAcceptDrops(false);
}

// Serves two kinds of objects: the viewport for its size and the input boxes for their focus. The
// viewport is excluded from the focus branches, since it is no text box.
bool TInquiryPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sbSendMesage->viewport() && event->type() == QEvent::Resize)
        sbSendMesageResize();
    else if (event->type() == QEvent::FocusIn && watched != sbSendMesage->viewport())
        InputBoxEnter();
    else if (event->type() == QEvent::FocusOut && watched != sbSendMesage->viewport())
        InputBoxExit();
    // Passes the event on, so the boxes still handle their own focus and the viewport its resize.
    return QObject::eventFilter(watched, event);
}

void TInquiryPanel::sbSendMesageResize() {
    QWidget* content = sbSendMesage->widget();
    const int width = sbSendMesage->viewport()->width();
    // Never narrower than the frame. At a viewport width of 800 the frame moves to (800 - 599) / 2
    // = 100; at 500 it stays at 0 and its right edge is cut off, as there is no horizontal scroll
    // bar.
    content->resize(std::max(width, kDetailWidth), kDetailHeight);
    pnlSendDetail->move(std::max(0, (width - pnlSendDetail->width()) / 2), 0);
}

void TInquiryPanel::InputBoxEnter() {
    // Without this, Insert and Delete would go to the attachment actions instead of the text being
    // edited.
    actSendAttachAdd->setShortcut(QKeySequence());
    actSendAttachDelete->setShortcut(QKeySequence());
}

void TInquiryPanel::InputBoxExit() {
    // When the focus moves from one box to another, the old box loses it first, so the shortcuts
    // come back briefly and are then cleared again.
    actSendAttachAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    actSendAttachDelete->setShortcut(QKeySequence(Qt::Key_Delete));
}

void TInquiryPanel::PrepareShow() {
    // Starts the collectors as early as possible, because sending does not wait for them. On later
    // calls only the user fields are refreshed.
    FSendMessage->PrepareMachineInfo();
    ShowUserInfo();
}

void TInquiryPanel::ShowUserInfo() {
    // Overwrites whatever stands in the three boxes with the stored settings, including a name or
    // address typed but not yet sent.
    edtUserID->setText(FSetting->UserID);
    edtEmail->setText(FSetting->MailAddress);
    edtUserName->setText(FSetting->UserName);
}

// Serves both dropped files and the file dialog. Nothing is checked here: the same path can be
// listed twice, and whether it exists is tested only on sending. The tree owns the new items.
void TInquiryPanel::HandleDroppedFiles(const QStringList& files) {
    for (const QString& file : files)
        new QTreeWidgetItem(lvAddedFile, {file});
}

QStringList TInquiryPanel::Attachments() const {
    QStringList paths;
    for (int i = 0; i < lvAddedFile->topLevelItemCount(); ++i)
        paths << lvAddedFile->topLevelItem(i)->text(0);
    return paths;
}

bool TInquiryPanel::Sending() const {
    // The tag is the only record of a running send, so there is no second flag to keep in step.
    return Tag(wbSendMessage) == 1;
}

void TInquiryPanel::actSendAttachAddExecute() {
    TOpenFileRequest dlgAddedFile;
    dlgAddedFile.Title = QStringLiteral("添付するファイルを追加する");
    // Not every desktop session has a desktop folder; the dialog would take its name for a file.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    dlgAddedFile.Folder = QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
    dlgAddedFile.MultiSelect = true;
    HandleDroppedFiles(OpenFileNames(sbSendMesage->window(), dlgAddedFile));
}

void TInquiryPanel::actSendAttachDeleteExecute() {
    // Runs backwards because taking an item moves the later ones up: with 1 and 2 selected, 2 goes
    // first and 1 keeps its index. A taken item no longer belongs to the tree and has to be
    // deleted here.
    for (int i = lvAddedFile->topLevelItemCount() - 1; i >= 0; --i)
        if (lvAddedFile->topLevelItem(i)->isSelected())
            delete lvAddedFile->takeTopLevelItem(i);
}

void TInquiryPanel::pmSendPopup() {
    actSendAttachDelete->setEnabled(!lvAddedFile->selectedItems().isEmpty());
}

void TInquiryPanel::Refuse(QWidget* box, const QString& message) {
    // The focus is set before the message, so the user is in the right box once it is closed.
    if (box)
        box->setFocus();
    ShowMessageBox(message, kSendCaption, miInformation, mbOK, mrOK);
}

void TInquiryPanel::actSendExecuteExecute() {
    // The order here decides which message comes first, as only the first empty field is reported.
    const struct {
        QWidget* box;
        QString text;
        const char* message;
    } required[] = {
        {edtUserName, edtUserName->text(), "お名前を入力してください"},
        {edtTitle, edtTitle->text(), "件名を入力してください"},
        {memBody, memBody->toPlainText(), "本文を入力してください"},
        {edtEmail, edtEmail->text(), "メールアドレスを入力してください"},
    };
    for (const auto& r : required) {
        // Trimmed for the test only: blanks alone count as empty, but the text is sent as typed.
        if (Convert::Trim(r.text).isEmpty()) {
            Refuse(r.box, QString::fromUtf8(r.message));
            return;
        }
    }
    // The address is tested untrimmed, so a blank before or after it is refused as a character
    // that is not allowed.
    if (!IsValidMailAddress(edtEmail->text())) {
        Refuse(edtEmail, QStringLiteral("正しい形式のメールアドレスではないようです。"));
        return;
    }
    QStringList attachments;
    double total = 0;
    // Gathers from the bottom of the list upwards, so SendInquiry receives the paths in reverse of
    // the order shown.
    for (int i = lvAddedFile->topLevelItemCount() - 1; i >= 0; --i) {
        const QString path = lvAddedFile->topLevelItem(i)->text(0);
        attachments << path;
        const QFileInfo info(path);
        // Both tests follow links. A path that is neither file nor folder stops the whole send
        // instead of being left out silently.
        if (info.isFile()) {
            total += GetFileSizeBytes(path);
        } else if (info.isDir()) {
            total += GetFolderSizeBytes(path);
        } else {
            ShowMessageBox(
                QStringLiteral("添付ファイル(") + path +
                    QStringLiteral(
                        ")が存在しませんでした。\r\n移動したか、削除された可能性があります。"),
                kSendCaption, miWarning, mbOK, mrOK);
            return;
        }
    }
    // The sum is of the sizes before zipping, so files that would pack well below the limit are
    // refused as well. 99999999 bytes pass, 100000000 do not.
    if (total >= kAttachmentLimitBytes) {
        ShowMessageBox(QStringLiteral("添付ファイルが大きすぎます"), kSendCaption, miWarning, mbOK,
                       mrOK);
        return;
    }
    if (ShowMessageBox(QStringLiteral("この内容で送信します。よろしいですか？"),
                       QStringLiteral("送信確認"), miQuestion, mbOKCancel, mrOK) != mrOK)
        return;

    // Has to be set before the form is submitted, or the reply page would be taken for any other
    // page and ignored. Disabling the action keeps a second send from starting meanwhile.
    SetTag(wbSendMessage, 1);
    actSendExecute->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lblSending->show();
    try {
        FSendMessage->SendInquiry({.Title = edtTitle->text(),
                                   .UserID = edtUserID->text(),
                                   .UserName = edtUserName->text(),
                                   .MailAddress = edtEmail->text(),
                                   .Category1 = cboBunrui1->currentText(),
                                   .Category2 = cboBunrui2->currentText(),
                                   .Body = MemoLines(memBody),
                                   .Attachments = attachments});
    } catch (const std::exception& error) {
        // Nothing was submitted: no reply will come.
        LeaveSendingState();
        // Shown only after the sending state has ended, so the message does not appear under a
        // wait cursor.
        ShowMessageBox(QStringLiteral("送信できませんでした。\r\n") +
                           QString::fromUtf8(error.what()),
                       QStringLiteral("送信失敗"), miInformation, mbOK, mrOK);
        return;
    }
    // Name and address are remembered only once the form was submitted; a refused or failed
    // attempt leaves the settings as they were.
    FSetting->MailAddress = edtEmail->text();
    FSetting->UserName = edtUserName->text();
    // Blocks this thread for the pause, then returns with the sending state still on. It is the
    // reply page's arrival that ends it.
    QThread::msleep(kSendSleepMs);
}

void TInquiryPanel::wbSendMessageDocumentComplete(const QUrl&) {
    if (Tag(wbSendMessage) != 1)
        return;
    // Cleared before any message box opens, so another page that finishes loading while the box is
    // up is not read as a second reply.
    SetTag(wbSendMessage, 0);
    QString failure;
    bool sent = false;
    try {
        sent = FSendMessage->ReadSendResult();
    } catch (const std::exception& error) {
        // A reply that cannot be read counts as a failure and its reason is added to the message.
        // A plain "false" from the page has no reason, and only the general text appears.
        failure = QString::fromUtf8(error.what());
    }
    if (sent) {
        ShowMessageBox(QStringLiteral("送信しました。自動返信メールが発送されています。"),
                       QStringLiteral("送信完了"), miInformation, mbOK, mrOK);
        // Title, body and attachments are emptied against sending the same inquiry twice; name,
        // address and categories stay for the next one. After a failure everything stays, so the
        // user can try again.
        edtTitle->clear();
        memBody->clear();
        lvAddedFile->clear();
    } else {
        QString text = QStringLiteral("申し訳ございません。原因不明で送信が失敗しました。");
        if (!failure.isEmpty())
            text += QStringLiteral("\r\n") + failure;
        ShowMessageBox(text, QStringLiteral("送信失敗"), miInformation, mbOK, mrOK);
    }
    // Comes after the message boxes, so the send action stays disabled until the user has closed
    // them.
    LeaveSendingState();
}

void TInquiryPanel::LeaveSendingState() {
    SetTag(wbSendMessage, 0);
    lblSending->hide();
    // Override cursors form a stack, and this takes off one. It must therefore run exactly once
    // for each setOverrideCursor in actSendExecuteExecute: on its failure path or when the reply
    // arrives.
    QApplication::restoreOverrideCursor();
    actSendExecute->setEnabled(true);
}
