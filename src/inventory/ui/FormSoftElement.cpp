/*
 * Shows one software entry in a fixed-size dialog and writes the user's corrections back to it.
 * The constructor builds the controls once; each time the program shows the dialog they are filled
 * from the entry, so the entry has to be set first. The folder and history buttons change only the
 * text fields. The entry is written in one place, when the user confirms, and the dialog never
 * owns it.
 */
#include "inventory/ui/FormSoftElement.h"

#include "common/Convert.h"
#include "common/DateTime.h"
#include "common/ui/EditExt.h"
#include "common/ui/FileDialogs.h"
#include "common/ui/FormTools.h"
#include "inventory/SoftList.h"

#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

namespace {

const QChar kSeparator(u'/');

template <class T> T* Named(T* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// The dialog's places were made for a narrower Japanese face than the one the tool ships; the
// few texts that outgrow them there are set one pixel smaller (see docs/ARCHITECTURE.md).
constexpr int kFittedPixels = 11;

void FitFont(QWidget* control) {
    QFont font = control->font();
    font.setPixelSize(kFittedPixels);
    control->setFont(font);
}

// Sizes the label to the text and font it has at this moment; a caller that changes either
// afterwards has to size it again.
QLabel* NewLabel(const char* name, const QString& text, int left, int top, QWidget* parent) {
    auto* label = Named(new QLabel(text, parent), name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TfrmSoftElement::TfrmSoftElement(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSoftElement"));
    setWindowTitle(QStringLiteral("更新するソフトウェア情報の変更"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(473, 300);
    FSoftElement = nullptr;

    Label1 = NewLabel("Label1", QString(), 24, 20, this);
    QFont title = Label1->font();
    title.setPixelSize(21);
    Label1->setFont(title);
    // The title is still empty here, so the label gets a fixed size with room for the product name
    // set later.
    Label1->resize(440, 28);
    Label2 = NewLabel("Label2", QStringLiteral("インストール先"), 21, 65, this);
    FitFont(Label2);
    Label2->adjustSize();
    edtInstallPath = Named(new QLineEdit(this), "edtInstallPath");
    edtInstallPath->setGeometry(100, 62, 329, 19);
    edtInstallPath->setFrame(false);
    edtInstallPath->setStyleSheet(QStringLiteral("background-color: #f0fbff;"));
    SetHint(edtInstallPath, QStringLiteral("システムが自動で取得したインストール先が、見つからなか"
                                           "った場合や、正しくない時だけ変更してください。"));
    btnChangeInstallPath = Named(new QToolButton(this), "btnChangeInstallPath");
    btnChangeInstallPath->setGeometry(430, 62, 21, 21);
    btnChangeInstallPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnChangeInstallPath->setAutoRaise(true);
    connect(btnChangeInstallPath, &QToolButton::clicked, this,
            &TfrmSoftElement::btnChangeInstallPathClick);

    Label4 = NewLabel("Label4", QStringLiteral("更新設定"), 40, 97, this);
    cboUpdateMode = Named(new QComboBox(this), "cboUpdateMode");
    cboUpdateMode->setGeometry(100, 94, 127, 21);
    FitFont(cboUpdateMode);
    // The position in this list is the value stored as the entry's update mode: 0 checks for
    // updates, 1 leaves the product out. Reordering the items would change what stored entries
    // mean.
    cboUpdateMode->addItems({QStringLiteral("更新判定する(通常)"), QStringLiteral("更新しない")});
    SetHint(
        cboUpdateMode,
        QStringLiteral(
            "通常は「更新判定する」を選んでください。手動で更新対象から外したい時のみ「更新しない」"
            "を選択します。更新しないとソフトウェア連携が正しく動作しなくなる可能性があります。"));

    Label5 = NewLabel("Label5", QStringLiteral("最終履歴番号"), 16, 131, this);
    edtLogNo = Named(new QLineEdit(this), "edtLogNo");
    edtLogNo->setGeometry(100, 128, 57, 21);
    SetHint(edtLogNo, QStringLiteral("このソフトの更新した最終履歴番号を表示しています。非常に危険"
                                     "ですので、通常は変更しないでください。"));
    btnSearchLog = Named(new QPushButton(QStringLiteral("履歴から探す"), this), "btnSearchLog");
    btnSearchLog->setGeometry(176, 128, 91, 21);
    // A push button in a QDialog reacts to Enter by default; this is switched off for all three
    // buttons so that Enter in a text field does not press one.
    btnSearchLog->setAutoDefault(false);
    connect(btnSearchLog, &QPushButton::clicked, this, &TfrmSoftElement::btnSearchLogClick);
    Label6 = NewLabel("Label6", QStringLiteral("リセットする時は「0」を入力してください"), 100, 155,
                      this);

    Label3 = NewLabel(
        "Label3",
        QStringLiteral(
            "システムが自動で正しい内容を取得していますので、基本的には変更しないでください。\r\nこ"
            "の内容が間違っている場合は、インストール自体が正しくない可能性があります。"),
        16, 189, this);
    Label3->setGeometry(16, 189, 443, 42);
    Label3->setWordWrap(true);
    FitFont(Label3);
    Label3->setStyleSheet(QStringLiteral("color: red;"));

    btnApply = Named(new QPushButton(QStringLiteral("決　定"), this), "btnApply");
    btnApply->setGeometry(200, 248, 117, 33);
    btnApply->setAutoDefault(false);
    connect(btnApply, &QPushButton::clicked, this, &TfrmSoftElement::btnApplyClick);
    btnCancel = Named(new QPushButton(QStringLiteral("キャンセル"), this), "btnCancel");
    btnCancel->setGeometry(324, 248, 117, 33);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    NameControlsForAccessibility(this);
}

TfrmSoftElement::~TfrmSoftElement() {
    FSoftElement = nullptr;
}

void TfrmSoftElement::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Filling the fields then would discard what the user has typed.
    if (!event->spontaneous())
        FormShow();
}

void TfrmSoftElement::FormShow() {
    SetEditNumberOnly(edtLogNo, true);
    SetEditAlignment(edtLogNo, 1);
    SetEditCueBanner(edtInstallPath, QStringLiteral("インストール先を指定してください"));
    if (FSoftElement)
        ShowElement();
    if (parentWidget()) {
        // move() places the outer frame, so the centring also works on the frame, title bar
        // included.
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->window()->frameGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmSoftElement::ShowElement() {
    Label1->setText(FSoftElement->FTitle);
    edtInstallPath->setText(FSoftElement->FInstallPath);
    cboUpdateMode->setCurrentIndex(FSoftElement->FUpdateMode);
    edtLogNo->setText(QString::number(FSoftElement->FLastHistoryNo));
    // Remembers the number as shown; btnApplyClick compares with it to tell whether the user
    // changed it.
    SetTag(edtLogNo, FSoftElement->FLastHistoryNo);
}

void TfrmSoftElement::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSoftElement::btnChangeInstallPathClick() {
    if (!FSoftElement)
        return;
    // The user picks the program file and its folder is taken: for an FExeName of "tool", choosing
    // /opt/app/tool.exe puts /opt/app/ in the field. An empty result leaves the field alone.
    const QString exe = FSoftElement->FExeName + QStringLiteral(".exe");
    const QString chosen = OpenFileName(
        this, {FSoftElement->FInstallPath, QStringLiteral("指定ファイル (%1)").arg(exe), exe, {}});
    if (chosen.isEmpty())
        return;
    edtInstallPath->setText(QFileInfo(chosen).absolutePath() + kSeparator);
}

void TfrmSoftElement::btnSearchLogClick() {
    if (!FSoftElement || !OnSearchLog)
        return;
    QString historyNo;
    if (OnSearchLog(this, FSoftElement->FSoftID, historyNo))
        edtLogNo->setText(historyNo);
}

void TfrmSoftElement::btnApplyClick() {
    const QString text = edtInstallPath->text();
    // Cuts the text after its last slash for the comparison. With /opt/old/ stored and /opt/new
    // typed, the cut gives /opt/, which differs, so the path is marked as manual and stored as
    // /opt/new/ before DetectInstall runs. An untouched /opt/old/ compares equal and skips all
    // this.
    const QString folder = text.left(text.lastIndexOf(kSeparator) + 1);
    if (folder != FSoftElement->FInstallPath) {
        FSoftElement->FManualPath = true;
        FSoftElement->FInstallPath = text.endsWith(kSeparator) ? text : text + kSeparator;
        FSoftElement->DetectInstall();
    }
    FSoftElement->FUpdateMode = cboUpdateMode->currentIndex();
    const int number = Convert::StrToIntDef(edtLogNo->text(), 0);
    // The date moves only with the number: 12 shown and 12 confirmed keeps the old date. An
    // emptied field reads as 0, which counts as a change unless 0 was shown.
    if (number != Tag(edtLogNo)) {
        FSoftElement->FLastHistoryNo = number;
        FSoftElement->FLastHistoryDate = DateTime::Now();
    }
    accept();
}
