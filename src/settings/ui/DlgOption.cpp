/*
 * Builds the options dialog and moves values between its boxes and the settings object it was
 * given. Execute hands over the settings before the dialog is shown, because the first show event
 * fills the boxes from them and checks the account. The connection test writes the typed account
 * into the settings at once, while the thread count and the update level are taken over only by
 * the save button. Nothing here writes a file.
 */
#include "settings/ui/DlgOption.h"

#include "common/MessageBox.h"
#include "common/ui/EditExt.h"
#include "common/ui/FormTools.h"
#include "settings/UTSetting.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 371;
constexpr int kClientHeight = 293;

// The hourglass cursor for the life of the object, taken back also when an error is raised.
class THourglass {
public:
    THourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor twice for one override.
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

// These labels stand at fixed positions without a layout, so each has to be sized to its text
// here.
QLabel* NewLabel(const char* name, const QString& text, int x, int y, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

// The position starts at the minimum, but the box is left alone until SetPosition or a click on an
// arrow writes to it.
TUpDown::TUpDown(QLineEdit* associate, int min, int max, QWidget* parent)
    : QWidget(parent), FAssociate(associate), FMin(min), FMax(max), FPosition(min) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setAccessibleName(QStringLiteral("増やす"));
    down->setAccessibleName(QStringLiteral("減らす"));
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        // The arrows take no focus, so a click leaves the cursor in the box being edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetPosition(int position) {
    FPosition = qBound(FMin, position, FMax);
    FAssociate->setText(QString::number(FPosition));
}

void TUpDown::Step(int delta) {
    // Like the Windows control, it steps from the number the box shows when it is one.
    bool ok = false;
    const int shown = FAssociate->text().toInt(&ok);
    // With a range of 1 to 9, a box showing 5 steps up to 6. One showing 12 counts as 9, and a
    // step up stays at 9 because SetPosition clamps again. An empty box steps from the last
    // position instead.
    SetPosition((ok ? qBound(FMin, shown, FMax) : FPosition) + delta);
}

TfrmOption::TfrmOption(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmOption"));
    setWindowTitle(QStringLiteral("各種設定"));
    setFixedSize(kClientWidth, kClientHeight);

    Label2 = NewLabel("Label2", QStringLiteral("■環境設定"), 12, 12, this);
    Label3 = NewLabel("Label3", QStringLiteral("ユーザーサイト　ID："), 28, 42, this);
    edtUserID = new QLineEdit(this);
    edtUserID->setObjectName(QStringLiteral("edtUserID"));
    edtUserID->setGeometry(168, 38, 185, 23);
    Label1 = NewLabel("Label1", QStringLiteral("ユーザーサイト　PASS："), 28, 74, this);
    edtUserPW = new QLineEdit(this);
    edtUserPW->setObjectName(QStringLiteral("edtUserPW"));
    edtUserPW->setEchoMode(QLineEdit::Password);
    edtUserPW->setGeometry(168, 70, 185, 23);
    btnConfirmination = new QPushButton(QStringLiteral("接続確認"), this);
    btnConfirmination->setObjectName(QStringLiteral("btnConfirmination"));
    btnConfirmination->setGeometry(268, 102, 85, 27);

    Label4 = NewLabel("Label4", QStringLiteral("同時実行スレッド数："), 28, 150, this);
    edtThreadNum = new QLineEdit(this);
    edtThreadNum->setObjectName(QStringLiteral("edtThreadNum"));
    edtThreadNum->setGeometry(168, 146, 33, 23);
    SetEditTypedLength(edtThreadNum, 1);
    // The same range of 1 to 9 is tested again in btnOKClick, since a number can also be typed;
    // change both together.
    udThreadNum = new TUpDown(edtThreadNum, 1, 9, this);
    udThreadNum->setObjectName(QStringLiteral("udThreadNum"));
    udThreadNum->setGeometry(201, 146, 17, 23);
    const QString threadHint = QStringLiteral(
        "アップデートを実行するときに平行で処理を行う数を指定します。通常、3～5を指定してください。"
        "また更新は順番に行われますので多すぎてもパフォーマンスはあがりません。");
    SetHint(edtThreadNum, threadHint);
    SetHint(udThreadNum, threadHint);

    pnlUpdateLevel = new QWidget(this);
    pnlUpdateLevel->setObjectName(QStringLiteral("pnlUpdateLevel"));
    pnlUpdateLevel->setGeometry(12, 182, 347, 56);
    Label5 = NewLabel("Label5", QStringLiteral("アップデート公開レベル"), 16, 4, pnlUpdateLevel);
    cboUpdateLevel = new QComboBox(pnlUpdateLevel);
    cboUpdateLevel->setObjectName(QStringLiteral("cboUpdateLevel"));
    // The index of an entry is the UpdateLevel that gets stored, 0 for the first to 3 for the
    // last, so reordering the entries would change the meaning of saved settings.
    cboUpdateLevel->addItems({QStringLiteral("公開"), QStringLiteral("営業"),
                              QStringLiteral("設計"), QStringLiteral("検証")});
    cboUpdateLevel->setGeometry(156, 0, 120, 24);

    // Screen readers name each box after the label in front of it.
    Label3->setBuddy(edtUserID);
    Label1->setBuddy(edtUserPW);
    Label4->setBuddy(edtThreadNum);
    Label5->setBuddy(cboUpdateLevel);

    btnOK = new QPushButton(QStringLiteral("保存して閉じる"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Twelve pixels from the right and bottom edges: x = 371 - 12 - 125 = 234, y = 293 - 12 - 30 =
    // 251.
    btnOK->setGeometry(kClientWidth - 12 - 125, kClientHeight - 12 - 30, 125, 30);
    Anchor(btnOK, Qt::RightEdge | Qt::BottomEdge);

    // Enter in a box does not press a button, as in the original dialog; Esc closes it.
    for (QPushButton* b : {btnConfirmination, btnOK}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(btnConfirmination, &QPushButton::clicked, this, &TfrmOption::btnConfirminationClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmOption::btnOKClick);
    NameControlsForAccessibility(this);
}

bool TfrmOption::Execute(TUTSetting* setting, QWidget* owner) {
    TfrmOption dialog(owner);
    // Must be set before exec(), whose show event reads the settings through this pointer.
    dialog.Setting = setting;
    return dialog.exec() == QDialog::Accepted;
}

void TfrmOption::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; filling the boxes then would overwrite what the user has typed.
    if (!event->spontaneous())
        FormShow();
}

void TfrmOption::FormShow() {
    edtUserID->setText(Setting->UserID);
    edtUserPW->setText(Setting->UserPW);
    udThreadNum->SetPosition(Setting->ThreadNUM);
    // The tag keeps the count the dialog opened with; btnOKClick falls back to it when the box
    // holds no number.
    SetTag(edtThreadNum, Setting->ThreadNUM);
    // SetPosition has just written the clamped number. Loading sets no upper limit, so a stored 12
    // would appear as 9; this puts the real value back in the box.
    edtThreadNum->setText(QString::number(Setting->ThreadNUM));
    SetEditAlignment(edtThreadNum, 1);
    SetEditNumberOnly(edtThreadNum, true);
    ShowValues();
}

void TfrmOption::ShowValues() {
    // The return value is not needed here: the call is made for the verdict it records in the
    // settings.
    Setting->CheckAccount();
    edtThreadNum->setText(QString::number(Setting->ThreadNUM));
    const int level = Setting->UpdateLevel;
    // Loading admits levels up to 9 but the list has four entries. A level such as 7 selects
    // nothing, and btnOKClick then leaves it as it is.
    cboUpdateLevel->setCurrentIndex(level >= 0 && level < cboUpdateLevel->count() ? level : -1);
}

void TfrmOption::btnConfirminationClick() {
    QString text;
    {
        // The inner block ends the hourglass before the message box opens.
        THourglass hourglass;
        // CheckAccount reads the account from the settings, so the typed one has to be stored
        // first. It stays there even if the dialog is then closed with Esc.
        Setting->UserID = edtUserID->text();
        Setting->UserPW = edtUserPW->text();
        if (Setting->CheckAccount()) {
            text = QStringLiteral("正しく認証されました");
        } else if (Setting->AccountCheck == acUnreachable) {
            // Nothing is known about the typed account: no word about a wrong password.
            text = Setting->AccountMessage;
        } else {
            edtUserID->setFocus();
            text = QStringLiteral("IDまたはPASSが違うようです。ご確認ください");
        }
    }
    ShowMessageBox(text, QStringLiteral("認証結果"), miInformation, mbOK, mrOK);
    ShowValues();
}

void TfrmOption::btnOKClick() {
    // An account already tested with the button equals the stored one and is not sent again. The
    // outcome of the check does not keep the dialog open.
    if (edtUserID->text() != Setting->UserID || edtUserPW->text() != Setting->UserPW) {
        Setting->UserID = edtUserID->text();
        Setting->UserPW = edtUserPW->text();
        THourglass hourglass;
        Setting->CheckAccount();
    }
    bool ok = false;
    int threads = edtThreadNum->text().toInt(&ok, 10);
    if (!ok)
        threads = Tag(edtThreadNum);
    // A number outside 1 to 9 is ignored and the setting keeps its value: typing 0 changes
    // nothing, and an untouched 12 stays 12.
    if (threads >= 1 && threads <= 9)
        Setting->ThreadNUM = threads;
    if (cboUpdateLevel->currentIndex() >= 0)
        Setting->UpdateLevel = cboUpdateLevel->currentIndex();
    // Closes the dialog with the result that makes Execute return true, which tells the caller to
    // save.
    accept();
}
