// Every window and dialog of the tool in its usual states, measured with the font the tool
// sets: each label, button, check box, combo box and edit box must show its whole text inside
// its own rectangle, uncovered by the controls above it and inside its parent.

#include "app/Update.h"
#include "app/ui/MainWindow.h"
#include "common/MessageBox.h"
#include "common/TempFolder.h"
#include "common/ui/MessageBoxDialog.h"
#include "common/ui/plButton.h"
#include "inventory/SoftList.h"
#include "inventory/ui/FormLoading.h"
#include "inventory/ui/FormSoftElement.h"
#include "maintenance/ui/DlgReadyToUpdate.h"
#include "pages/DispURL.h"
#include "pages/ui/DispURLPage.h"
#include "settings/UTSetting.h"
#include "settings/ui/DlgOption.h"
#include "support/ui/Child.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ToolSandbox.h"
#include "update/ui/FormUpdateLog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The style option a control paints with (the widgets keep initStyleOption protected).
template <class TWidget, class TOption> struct TStyleOptionOf : TWidget {
    static TOption Of(const TWidget* widget) {
        TOption option;
        (widget->*(&TStyleOptionOf::initStyleOption))(&option);
        return option;
    }
};

// One text as a control lays it out: the room it is drawn in (control coordinates), and the
// alignment and wrapping it is drawn with; the control's font draws it.
struct TShownText {
    QString Text;
    QRect Room;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool WordWrap = false;
    bool Rich = false;
    bool Document =
        false;     // laid out in a text document, as QLabel lays out rich or selectable text
    int Extra = 0; // width taken beside the text (an icon and its gap)
};

// The rows a single line's letters cover when drawn with the given alignment in the room.
QRect InkRows(const QFontMetrics& fm, const QString& text, const QRect& room,
              Qt::Alignment alignment) {
    int top = room.top();
    if (alignment & Qt::AlignBottom)
        top = room.top() + room.height() - fm.height();
    else if (alignment & Qt::AlignVCenter)
        top = room.top() + (room.height() - fm.height()) / 2;
    return fm.tightBoundingRect(text).translated(0, top + fm.ascent());
}

// The paragraphs of a wrapped text that leave their last character alone on a line.
QString LoneLastCharacter(const QFont& font, const QString& text, int width) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& paragraph : lines.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        int lastLength = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
            lastLength = paragraph.mid(line.textStart(), line.textLength()).trimmed().size();
        }
        layout.endLayout();
        if (lines > 1 && lastLength == 1)
            return paragraph;
    }
    return QString();
}

// The text document a label lays its text out in, wrapped to the room when the label wraps.
std::unique_ptr<QTextDocument> DocumentOf(const QFont& font, const TShownText& shown) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    if (shown.Rich)
        document->setHtml(shown.Text);
    else
        document->setPlainText(shown.Text);
    document->setTextWidth(shown.WordWrap ? shown.Room.width() : -1);
    return document;
}

// The paragraph of a document that leaves its last character alone on a line.
QString LoneLastCharacter(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() < 2)
            continue;
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        if (block.text().mid(last.textStart(), last.textLength()).trimmed().size() == 1)
            return block.text();
    }
    return QString();
}

// The size a text needs when laid out in the room as its control lays it out.
QSize Needed(const QFont& font, const TShownText& shown) {
    if (shown.Document) {
        const auto document = DocumentOf(font, shown);
        return QSize(qCeil(document->idealWidth()) + shown.Extra, qCeil(document->size().height()));
    }
    const int flags = int(shown.Alignment) | Qt::TextShowMnemonic | Qt::TextExpandTabs |
                      (shown.WordWrap ? Qt::TextWordWrap : 0);
    const QFontMetrics fm(font);
    const QRect br = fm.boundingRect(
        QRect(0, 0, shown.WordWrap ? shown.Room.width() : 100000, 100000), flags, shown.Text);
    return QSize(br.width() + shown.Extra, br.height());
}

QList<TShownText> LabelTexts(const QLabel* label) {
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return {};
    TShownText shown;
    shown.Text = label->text();
    shown.Alignment = label->alignment();
    shown.WordWrap = label->wordWrap();
    shown.Rich = label->textFormat() == Qt::RichText ||
                 (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    shown.Document = shown.Rich || (label->textInteractionFlags() &
                                    (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    // QLabel's own rules for its margin and indentation.
    const int m = label->margin();
    QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0) {
        if (shown.Alignment & Qt::AlignLeft)
            room.setLeft(room.left() + indent);
        if (shown.Alignment & Qt::AlignRight)
            room.setRight(room.right() - indent);
        if (shown.Alignment & Qt::AlignTop)
            room.setTop(room.top() + indent);
        if (shown.Alignment & Qt::AlignBottom)
            room.setBottom(room.bottom() - indent);
    }
    shown.Room = room;
    return {shown};
}

QList<TShownText> ButtonTexts(const QAbstractButton* button) {
    if (button->text().isEmpty())
        return {};
    TShownText shown;
    shown.Text = button->text();
    if (auto* push = qobject_cast<const QPushButton*>(button)) {
        const auto option = TStyleOptionOf<QPushButton, QStyleOptionButton>::Of(push);
        shown.Room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        shown.Alignment = Qt::AlignCenter;
        if (!option.icon.isNull())
            shown.Extra = option.iconSize.width() + 4;
    } else if (auto* check = qobject_cast<const QCheckBox*>(button)) {
        const auto option = TStyleOptionOf<QCheckBox, QStyleOptionButton>::Of(check);
        shown.Room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    } else if (auto* radio = qobject_cast<const QRadioButton*>(button)) {
        const auto option = TStyleOptionOf<QRadioButton, QStyleOptionButton>::Of(radio);
        shown.Room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    } else if (auto* tool = qobject_cast<const QToolButton*>(button)) {
        const auto option = TStyleOptionOf<QToolButton, QStyleOptionToolButton>::Of(tool);
        if (option.toolButtonStyle == Qt::ToolButtonIconOnly && !option.icon.isNull())
            return {};
        const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, tool);
        QRect room =
            tool->style()
                ->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, tool)
                .adjusted(frame, frame, -frame, -frame);
        shown.Alignment = Qt::AlignCenter;
        if (!option.icon.isNull()) {
            if (option.toolButtonStyle == Qt::ToolButtonTextBesideIcon) {
                room.setLeft(room.left() + option.iconSize.width() + 4);
                shown.Alignment = Qt::AlignLeft | Qt::AlignVCenter;
            } else if (option.toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
                room.setTop(room.top() + option.iconSize.height() + 3);
            }
        }
        shown.Room = room;
    } else {
        shown.Room = button->contentsRect();
        shown.Alignment = Qt::AlignCenter;
    }
    return {shown};
}

// Both captions of the drawn button, placed as it places them.
QList<TShownText> DrawnButtonTexts(TplButton* button) {
    QList<TShownText> texts;
    const QFontMetrics fm(button->font());
    const int h = fm.height();
    const bool hasA = !button->CaptionA().Caption().isEmpty();
    const bool hasB = !button->CaptionB().Caption().isEmpty();
    int top = button->CaptionVertCenter()
                  ? (hasB && hasA ? (button->height() - 2 * h - button->CaptionLineSpace()) / 2
                                  : (button->height() - h) / 2)
                  : button->CaptionTop();
    for (TplBtnCaption* caption : {&button->CaptionA(), &button->CaptionB()}) {
        if (caption->Caption().isEmpty())
            continue;
        TShownText shown;
        shown.Text = caption->Caption();
        shown.Alignment = Qt::AlignTop;
        switch (caption->Alignment()) {
        case taCenter:
            shown.Alignment |= Qt::AlignHCenter;
            shown.Room = QRect(0, top, button->width(), h);
            break;
        case taLeft:
        case taEven:
            shown.Alignment |= Qt::AlignLeft;
            shown.Room = QRect(caption->Left() + 2, top,
                               button->width() - caption->Left() - caption->Right() - 4, h);
            break;
        case taRight:
            shown.Alignment |= Qt::AlignRight;
            shown.Room = QRect(caption->Left() + 2, top,
                               button->width() - caption->Left() - caption->Right() - 4, h);
            break;
        }
        // The line box must stay inside the face.
        shown.Room = shown.Room.intersected(button->rect());
        texts << shown;
        top += h + button->CaptionLineSpace();
    }
    return texts;
}

QList<TShownText> ComboTexts(const QComboBox* combo) {
    const auto option = TStyleOptionOf<QComboBox, QStyleOptionComboBox>::Of(combo);
    const QRect field =
        combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .adjusted(1, 0, -1, 0);
    // Every item is shown in the box once chosen, so each must fit the box's field.
    QList<TShownText> texts;
    for (int i = 0; i < combo->count(); ++i) {
        TShownText shown;
        shown.Text = combo->itemText(i);
        shown.Room = field;
        if (!combo->itemIcon(i).isNull())
            shown.Extra = combo->iconSize().width() + 4;
        texts << shown;
    }
    return texts;
}

QList<TShownText> EditTexts(const QLineEdit* edit) {
    const auto option = TStyleOptionOf<QLineEdit, QStyleOptionFrame>::Of(edit);
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps two pixels on each side of its text and one for the cursor.
    const QRect room = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .marginsRemoved(margins)
                           .adjusted(2, 0, -3, 0);
    QList<TShownText> texts;
    for (const QString& text : {edit->displayText(), edit->placeholderText()}) {
        if (text.isEmpty())
            continue;
        TShownText shown;
        shown.Text = text;
        shown.Room = room;
        shown.Alignment = Qt::AlignLeft | Qt::AlignVCenter;
        texts << shown;
    }
    return texts;
}

// A text on one line of the report, its line breaks written as they are in the sources.
QString OneLine(QString text) {
    return text.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

QString NameOf(const QWidget* control) {
    if (!control->objectName().isEmpty())
        return control->objectName();
    const QWidget* parent = control->parentWidget();
    return QString::fromLatin1(control->metaObject()->className()) + QStringLiteral(" in ") +
           (parent ? NameOf(parent) : QStringLiteral("?"));
}

// What is wrong with how one text is shown, or nothing.
QString Misfit(const QWidget* control, const TShownText& shown) {
    const QFont font = control->font();
    const QFontMetrics fm(font);
    const QSize needed = Needed(font, shown);
    const bool multiLine = shown.WordWrap || shown.Text.contains(u'\n') || shown.Document;
    if (needed.width() > shown.Room.width())
        return QStringLiteral("needs %1 pixels across, has %2")
            .arg(needed.width())
            .arg(shown.Room.width());
    if (multiLine && needed.height() > shown.Room.height())
        return QStringLiteral("needs %1 pixels down, has %2")
            .arg(needed.height())
            .arg(shown.Room.height());
    const QRect ink = InkRows(fm, shown.Text, shown.Room, shown.Alignment);
    if (!multiLine && (ink.top() < shown.Room.top() || ink.bottom() > shown.Room.bottom()))
        return QStringLiteral("its letters are cut at the top or bottom of %1 pixels")
            .arg(shown.Room.height());
    if (shown.WordWrap) {
        const QString lone = shown.Document
                                 ? LoneLastCharacter(*DocumentOf(font, shown))
                                 : LoneLastCharacter(font, shown.Text, shown.Room.width());
        if (!lone.isEmpty())
            return QStringLiteral("leaves the last character of \"%1\" alone on a line")
                .arg(OneLine(lone));
    }
    // Where the text lands, in the parent's coordinates: inside the parent, under nothing.
    const QWidget* parent = control->parentWidget();
    if (!parent || control->isWindow())
        return QString();
    // A single line is judged by its letters, a block of lines by its line boxes.
    QRect placed = QStyle::alignedRect(control->layoutDirection(), shown.Alignment,
                                       needed.boundedTo(shown.Room.size()), shown.Room);
    if (!multiLine)
        placed.setRect(placed.left(), ink.top(), placed.width(), ink.height());
    placed.translate(control->pos());
    if (!parent->rect().contains(placed))
        return QStringLiteral("runs out of %1").arg(NameOf(parent));
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(control)) + 1; i < siblings.size();
         ++i) {
        const auto* above = qobject_cast<const QWidget*>(siblings[i]);
        if (above && !above->isWindow() && above->isVisible() &&
            above->geometry().intersects(placed))
            return QStringLiteral("is covered by %1").arg(NameOf(above));
    }
    return QString();
}

// A message box keeps each line of its text whole while the widest box Qt allows has room for
// it: the screen's width on screens up to 1024 pixels, else 1000 pixels.
QString MessageBoxMisfit(const QLabel* label) {
    const QWidget* box = label->window();
    const int screenWidth = box->screen()->availableGeometry().width();
    const int boxLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    const int besideText = box->width() - label->contentsRect().width();
    for (const QString& line : label->text().split(u'\n')) {
        TShownText shown;
        shown.Text = line;
        shown.Document = true; // the box's label can be selected
        const int width = Needed(label->font(), shown).width();
        if (width + besideText <= boxLimit && width > label->contentsRect().width())
            return QStringLiteral(
                       "breaks \"%1\" (%2 pixels) in %3 pixels although the box may grow")
                .arg(OneLine(line))
                .arg(width)
                .arg(label->contentsRect().width());
    }
    return QString();
}

// The misfits of every visible control of the window, one line each; measured counts the
// texts looked at.
QStringList MisfitsOf(QWidget* window, const QString& state, int& measured) {
    QStringList misfits;
    measured = 0;
    QApplication::processEvents();
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->window() != window)
            continue;
        QList<TShownText> texts;
        if (auto* label = qobject_cast<QLabel*>(control))
            texts = LabelTexts(label);
        else if (auto* drawn = dynamic_cast<TplButton*>(control))
            texts = DrawnButtonTexts(drawn);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            texts = ButtonTexts(button);
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            texts = ComboTexts(combo);
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            texts = EditTexts(edit);
        for (const TShownText& shown : texts) {
            ++measured;
            QString why = Misfit(control, shown);
            if (why.isEmpty() && control->objectName() == QLatin1String("qt_msgbox_label"))
                why = MessageBoxMisfit(static_cast<QLabel*>(control));
            if (!why.isEmpty())
                misfits << QStringLiteral("%1: %2 \"%3\" %4")
                               .arg(state, NameOf(control), OneLine(shown.Text), why);
        }
    }
    return misfits;
}

class TextFitTest;

// A state of a window: shows it and checks what is shown.
struct TState {
    const char* Name;
    std::function<void(TextFitTest&)> Show;
    friend void PrintTo(const TState& state, std::ostream* out) { *out << state.Name; }
};

// Sample data as a customer has it: the maker's five products from the reference server, three
// of them installed, one of those set not to be updated.
class TextFitTest : public ::testing::TestWithParam<TState> {
public:
    void SetUp() override {
        FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")});
        for (const char* name : {"Korven9", "Lintra", "Morvane"})
            FSandbox.InstallProduct(QString::fromLatin1(name));
    }

    void TearDown() override { FWindow.reset(); }

    TfrmUpdateMain& Main() {
        if (!FWindow) {
            FWindow = std::make_unique<TfrmUpdateMain>();
            FWindow->show();
            QApplication::processEvents();
            EXPECT_TRUE(FWindow->Update()->Setting->CheckAccount());
        }
        return *FWindow;
    }

    // The product list fetched and detected through the loading dialog, as the product page does.
    TSoftList& Products() {
        TfrmUpdateMain& w = Main();
        if (!w.Update()->SoftList->Received()) {
            Child<QToolButton>(w, "btnUpdate")->click();
            QTest::mouseClick(Child<QLabel>(w, "Image2"), Qt::LeftButton);
            EXPECT_TRUE(w.Update()->SoftList->Received());
            TSoftList& list = *w.Update()->SoftList;
            for (int i = 0; i < list.Count(); ++i)
                if (list.Items(i)->FTitle.startsWith(QStringLiteral("Morvane")))
                    list.Items(i)->FUpdateMode = 1;
            // Shown again as the list stands: a refresh that cannot reach the server keeps it.
            QString& server = w.Update()->Setting->Servers.UpdateServer;
            const QString reachable = server;
            server = RefServer::ClosedPortUrl();
            Child<QAction>(w, "actUpdateGetSoftlist")->trigger();
            server = reachable;
        }
        return *w.Update()->SoftList;
    }

    TSoftElement* Product(bool found, int updateMode) {
        TSoftList& list = Products();
        for (int i = 0; i < list.Count(); ++i)
            if (list.Items(i)->FFound == found && list.Items(i)->FUpdateMode == updateMode)
                return list.Items(i);
        ADD_FAILURE() << "no sample product found=" << found << " mode=" << updateMode;
        return list.Items(0);
    }

    void Check(QWidget* window, const QString& state) {
        int measured = 0;
        FMisfits << MisfitsOf(window, state, measured);
        EXPECT_GT(measured, 0) << "nothing shown in " << state.toStdString();
    }

    // Checks the window shown modally by open and closes it.
    void CheckModal(const QString& state, const std::function<void()>& open) {
        WhenModal([&](QWidget* modal) {
            Check(modal, state);
            modal->close();
        });
        open();
    }

    void CheckDetailDialog(const QString& state, TSoftElement* element) {
        TfrmSoftElement dialog(&Main());
        dialog.SetSoftElement(element);
        CheckModal(state, [&] { dialog.exec(); });
    }

    void CheckBox(const QString& text, TMsgIcon icon, TMsgButtons buttons) {
        const TMsgResult first = buttons == mbYesNo || buttons == mbYesNoCancel ? mrYes : mrOK;
        CheckModal(QStringLiteral("message box"), [&] {
            ShowMessageBoxDialog({text, kApplicationTitle, icon, buttons, first});
        });
    }

    // The refusal the tool gives for its temporary folder, in the given broken state, below a
    // folder of the given depth.
    QString TempRefusal(int depth, const std::function<void(const QString& folder)>& breakFolder) {
        QString parent = FSandbox.Root() + QStringLiteral("/tmp");
        for (int i = 0; i < depth; ++i)
            parent += QStringLiteral("/folder%1").arg(i);
        const QString folder = parent + QStringLiteral("/qxsupporttool-1000/");
        EXPECT_TRUE(QDir().mkpath(parent));
        breakFolder(folder);
        const QString refusal = TempFolderRefusal(folder);
        EXPECT_FALSE(refusal.isEmpty());
        return refusal;
    }

    TToolSandbox FSandbox;
    std::unique_ptr<TfrmUpdateMain> FWindow;
    QStringList FMisfits;
};

const TState kStates[] = {
    {"MainWindowInformation",
     [](TextFitTest& t) { t.Check(&t.Main(), QStringLiteral("information")); }},
    {"MainWindowProducts",
     [](TextFitTest& t) {
         t.Products();
         t.Check(&t.Main(), QStringLiteral("product page"));
     }},
    {"MainWindowUpdates",
     [](TextFitTest& t) {
         TfrmUpdateMain& w = t.Main();
         Child<QToolButton>(w, "btnUpdate")->click();
         t.Check(&w, QStringLiteral("update page"));
         // Nothing pending: the page says so.
         t.FSandbox.Server().WriteCp932(QStringLiteral("filelist.txt"), QString());
         Child<QAction>(w, "actUpdateGetFileList")->trigger();
         t.Check(&w, QStringLiteral("update page, nothing pending"));
     }},
    {"MainWindowInquiry",
     [](TextFitTest& t) {
         TfrmUpdateMain& w = t.Main();
         Child<QToolButton>(w, "btnSend")->click();
         t.Check(&w, QStringLiteral("inquiry panel"));
     }},
    {"MainWindowInformationPages",
     [](TextFitTest& t) {
         // Started as the program starts it: the start-up sequence makes the page buttons (the
         // tool's own version the newest, so no self-update is offered).
         t.FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                                   QStringLiteral("UpdateID=1001")});
         t.FWindow = std::make_unique<TfrmUpdateMain>();
         TfrmUpdateMain& w = *t.FWindow;
         w.RunStartupOnFirstActivation();
         w.show();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
         ASSERT_TRUE(
             QTest::qWaitFor([&] { return !w.findChildren<TDispURLPage*>().isEmpty(); }, 20000));
         w.findChild<QToolButton*>(QStringLiteral("btnPage0"))->click();
         t.Check(&w, QStringLiteral("information page"));
     }},
    {"OptionsDialog",
     [](TextFitTest& t) {
         for (int level : {0, 2}) {
             t.Main().Update()->Setting->UpdateLevel = level;
             t.CheckModal(QStringLiteral("options, level %1").arg(level), [&] {
                 TfrmOption::Execute(t.Main().Update()->Setting.get(), &t.Main());
             });
         }
     }},
    {"DetailDialog",
     [](TextFitTest& t) {
         t.CheckDetailDialog(QStringLiteral("details, found"), t.Product(true, 0));
         t.CheckDetailDialog(QStringLiteral("details, not found"), t.Product(false, 0));
         t.CheckDetailDialog(QStringLiteral("details, not updated"), t.Product(true, 1));
     }},
    {"LoadingDialog",
     [](TextFitTest& t) {
         TfrmLoading dialog(&t.Main());
         dialog.show();
         t.Check(&dialog, dialog.windowTitle());
         dialog.timStarting->stop();
     }},
    {"HistoryDialog",
     [](TextFitTest& t) {
         TfrmUpdateLog dialog(&t.Main());
         dialog.SoftID = t.Product(true, 0)->FSoftID;
         dialog.RollbackMode = true;
         t.CheckModal(dialog.windowTitle(), [&] { dialog.exec(); });
     }},
    {"SelfUpdateDialog",
     [](TextFitTest& t) {
         TfrmReadyToUpdate dialog(&t.Main());
         dialog.show();
         dialog.timAutoStart->stop();
         dialog.lblProgress->setText(QStringLiteral("1048576 / 10485760"));
         t.Check(&dialog, dialog.windowTitle());
     }},
    {"MessageBoxes",
     [](TextFitTest& t) {
         t.Main();
         const auto aLink = [](const QString& folder) {
             ASSERT_TRUE(QFile::link(QStringLiteral("/"), folder.chopped(1)));
         };
         const auto openToOthers = [](const QString& folder) {
             ASSERT_TRUE(QDir().mkpath(folder));
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::WriteOther |
                                               QFile::ExeOther);
         };
         t.CheckBox(t.TempRefusal(0, aLink), miError, mbOK);
         t.CheckBox(t.TempRefusal(1, openToOthers), miError, mbOK);
         // A temporary folder deep enough for the first line to outgrow the screen.
         t.CheckBox(t.TempRefusal(12, aLink), miError, mbOK);
         t.CheckBox(
             QStringLiteral("アップデートツールのバージョンが古く環境移行ができません。\r\n"
                            "このツールにはID、パスワードは入力せずに終了し、\r\n"
                            "アップデートツールをVer5.50にしてからもう一度起動してください。"),
             miInformation, mbOK);
         t.CheckBox(QStringLiteral("アップデートが実行中です\r\n強制的に終了しますか？\r\n"
                                   "(進行中は未完状態に戻ります)"),
                    miQuestion, mbOKCancel);
         // The end of a run that refused updates already applied.
         t.CheckBox(QStringLiteral("次のアップデートは反映しませんでした。\r\n"
                                   "101 Korven9 ソリッド機能の改善："
                                   "既に反映済みのアップデートです（2011/06/01 10:00:00 反映）\r\n"
                                   "反映済みのアップデートをもう一度反映するには、"
                                   "製品の詳細画面の「履歴から探す」で、"
                                   "それより前の履歴を選んでください。"),
                    miError, mbOK);
         t.CheckBox(
             kApplicationTitle +
                 QStringLiteral("にようこそ。\r\n"
                                "お客様はアップデートツールver5から環境の引き継ぎが出来ます。\r\n"
                                "環境の移行を開始して良いですか？"),
             miInformation, mbYesNo);
     }},
};

TEST_P(TextFitTest, EveryTextFitsItsControl) {
    GetParam().Show(*this);
    EXPECT_TRUE(FMisfits.isEmpty()) << FMisfits.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, TextFitTest, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
