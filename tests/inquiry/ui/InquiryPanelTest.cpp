/*
 * Drives the inquiry panel inside a real main window against the sandbox's server. A test loads
 * the form page, opens the panel, fills in the fields, drops or picks attachments and triggers the
 * send action; what the server stored is then compared with what was typed and attached. The form
 * page has to be loaded before an inquiry can go out, so the fixture counts finished page loads
 * and waits for a new one. Message boxes are answered from a script, whose record also shows which
 * check stopped a send.
 */
#include "inquiry/ui/InquiryPanel.h"
#include "app/Update.h"
#include "app/ui/InquiryArea.h"
#include "app/ui/MainWindow.h"
#include "common/ui/FileDialogs.h"
#include "common/ui/plButton.h"
#include "inquiry/MachineInfomation.h"
#include "inquiry/SendMessage.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"
#include "support/FileBytes.h"
#include "support/ScopedEnv.h"
#include "support/ui/Child.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"
#include "update/Archive.h"

#include "support/ui/WaitFor.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFocusEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Relative path -> content of every file below a folder.
QMap<QString, QByteArray> Tree(const QString& folder) {
    // Keys are relative paths in a sorted map, so two trees compare equal wherever they lie and in
    // whatever order the iterator finds the files. The Hidden flag brings in dot files such as
    // drawings/.settings. Empty folders leave no entry.
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        tree.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return tree;
}

// Each test gets its own sandbox and window. FArea takes the drops and loads the form, FPanel
// holds the input fields; both are found inside the window and live no longer than it does.
class InquiryPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the window is built, so the login data is there from the start; the panel
        // later shows qxuser as the user ID.
        FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")});
        FWindow = std::make_unique<TfrmUpdateMain>();
        // Name and e-mail are set in the live settings object. The panel copies them into its
        // fields when it opens, so they must be in place before OpenPanel.
        TUTSetting& setting = *FWindow->Update()->Setting;
        setting.UserName = QStringLiteral("山田 太郎");
        setting.MailAddress = QStringLiteral("yamada@example.jp");
        FWindow->show();
        FArea = Child<TInquiryArea>(*FWindow, "pnlSend");
        FPanel = Child<TInquiryPanel>(*FWindow, "InquiryPanel");
        QObject::connect(Child<ToWebBrowserEx>(*FWindow, "wbSendMessage"),
                         &ToWebBrowserEx::DocumentComplete, [this] { ++FLoads; });
    }

    void LoadForm() {
        // The count is taken before the load starts: an earlier page cannot end the wait, and a
        // load that finishes at once is not missed. On a timeout the assertion leaves just this
        // helper, and the calling test goes on.
        const int loads = FLoads;
        FArea->LoadForm();
        ASSERT_TRUE(WaitFor([&] { return FLoads > loads; }));
    }

    // Files dragged from the desktop and dropped on the panel.
    void Drop(const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        // Both events are delivered synchronously, so the data may live on the stack. The paths
        // need not exist, which the missing-attachment step relies on.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FArea, &enter);
        // In a real drag, a refused enter event means that no drop follows, so acceptance is
        // checked before the drop is sent.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FArea, &drop);
    }

    void OpenPanel() { Child<QToolButton>(*FWindow, "btnSend")->click(); }

    // Sets the subject and body alone; name and e-mail come from the settings when the panel
    // opens.
    void Compose(const QString& title, const QString& body) {
        FPanel->edtTitle->setText(title);
        FPanel->memBody->setPlainText(body);
    }

    // Sends with the confirmation answered OK and waits for the reply's box, which comes before
    // the panel leaves its sending state.
    void SendAndWaitForReply(TScriptedBoxes& boxes, int waitMs = 20000) {
        // Counting from the boxes already shown lets one script serve several sends in a row; each
        // send must add exactly two, the confirmation and the outcome.
        const int shown = boxes.Count();
        boxes.Answer(mrOK); // confirmation
        // This answer is a function run while the outcome box is up, the one moment at which the
        // sending state can be observed: label visible, action and button disabled.
        boxes.Then([this](const TMessageBoxRequest&) {
            EXPECT_TRUE(FPanel->lblSending->isVisible());
            EXPECT_FALSE(Child<QAction>(*FWindow, "actSendExecute")->isEnabled());
            EXPECT_FALSE(FPanel->btnSending->isEnabled());
            return mrOK;
        }); // outcome
        // Returns before the server has replied; the outcome box appears while the wait below
        // serves events.
        Child<QAction>(*FWindow, "actSendExecute")->trigger();
        EXPECT_TRUE(WaitFor([&] { return boxes.Count() == shown + 2; }, waitMs));
        EXPECT_TRUE(FPanel->btnSending->isEnabled());
        EXPECT_FALSE(FPanel->Sending());
        EXPECT_FALSE(FPanel->lblSending->isVisible());
        EXPECT_TRUE(Child<QAction>(*FWindow, "actSendExecute")->isEnabled());
    }

    QJsonObject Received(int number) {
        // Number 1 is padded to the folder 0001. A missing file gives an empty object, whose
        // fields read as empty strings, so the caller's comparisons fail instead of crashing.
        QFile file(
            FSandbox.Server().DataDir() +
            QStringLiteral("/inquiries/%1/fields.json").arg(number, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The temporary archive built for a send. It must be gone afterwards, whether the send
    // succeeded or failed. No separator is added here, so TempPath has to end with one.
    QString ArchivePath() const {
        return FWindow->Update()->Setting->TempPath + QStringLiteral("sendarchive.zip");
    }

    // Declared before the window, so it is built first and destroyed last: the window goes while
    // its server and settings still exist.
    TToolSandbox FSandbox;
    std::unique_ptr<TfrmUpdateMain> FWindow;
    TInquiryArea* FArea = nullptr;
    TInquiryPanel* FPanel = nullptr;
    int FLoads = 0;
};

// Sends twice without loading the form again in between. The first inquiry carries attachments;
// the second has none, so anything left over from the first would show up in it.
TEST_F(InquiryPanelTest, SendsExactlyWhatWasTypedWithTheAttachmentsAndAgainFromTheReply) {
    LoadForm();
    OpenPanel();
    EXPECT_EQ(FPanel->edtUserID->text(), QStringLiteral("qxuser"));
    EXPECT_EQ(FPanel->edtUserName->text(), QStringLiteral("山田 太郎"));
    EXPECT_EQ(FPanel->edtEmail->text(), QStringLiteral("yamada@example.jp"));

    QTemporaryDir files;
    // Random bytes take in zeros, line breaks and invalid text, so a text conversion anywhere on
    // the way would show when the trees are compared.
    QByteArray binary(200'000, '\0');
    for (char& b : binary)
        b = char(QRandomGenerator::global()->bounded(256));
    WriteFile(files.filePath(QStringLiteral("memo.txt")), "line 1\r\nline 2\r\n");
    WriteFile(files.filePath(QStringLiteral("drawings/sub/plan.bin")), binary);
    WriteFile(files.filePath(QStringLiteral("drawings/.settings")), "dot file");
    // Dropped onto the panel: a file and a whole folder.
    Drop({files.filePath(QStringLiteral("memo.txt")), files.filePath(QStringLiteral("drawings"))});
    // A dropped folder is a single entry, although this one holds two files.
    EXPECT_EQ(FPanel->lvAddedFile->topLevelItemCount(), 2);

    FPanel->cboBunrui1->setCurrentIndex(2);
    FPanel->cboBunrui2->setCurrentIndex(1);
    // Quotes, angle brackets, an ampersand, a backslash and a closing script tag would break a
    // page or script into which the text was pasted without escaping. They must arrive unchanged.
    const QString title = QStringLiteral("図面の \"見積\" <A> & 'B' \\ </script>");
    const QString body = QStringLiteral("一行目\n\n  三行目 'x' \"y\" <z> & \\\n");
    Compose(title, body);

    TScriptedBoxes boxes;
    SendAndWaitForReply(boxes);
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("送信確認"));
    EXPECT_EQ(boxes.Shown()[1].Caption, QStringLiteral("送信完了"));
    EXPECT_EQ(boxes.Shown()[1].Text,
              QStringLiteral("送信しました。自動返信メールが発送されています。"));

    const QJsonObject first = Received(1);
    EXPECT_EQ(first[QStringLiteral("mode")].toString(), QStringLiteral("0"));
    EXPECT_EQ(first[QStringLiteral("userid")].toString(), QStringLiteral("qxuser"));
    EXPECT_EQ(first[QStringLiteral("usr_name")].toString(), QStringLiteral("山田 太郎"));
    EXPECT_EQ(first[QStringLiteral("usr_mail")].toString(), QStringLiteral("yamada@example.jp"));
    // The panel has one e-mail field; its value goes into both address fields of the form.
    EXPECT_EQ(first[QStringLiteral("usr_mail2")].toString(), QStringLiteral("yamada@example.jp"));
    EXPECT_EQ(first[QStringLiteral("title")].toString(), title);
    // Each line break arrives as CR LF, while the empty line and the leading blanks are kept.
    EXPECT_EQ(first[QStringLiteral("comment")].toString(),
              QStringLiteral("一行目\r\n\r\n  三行目 'x' \"y\" <z> & \\\r\n"));
    EXPECT_EQ(first[QStringLiteral("bunrui1")].toString(), QStringLiteral("図面依頼"));
    EXPECT_EQ(first[QStringLiteral("bunrui2")].toString(), QStringLiteral("不具合"));
    EXPECT_EQ(first[QStringLiteral("filename")].toString(),
              QStringLiteral("サポートツールの添付.zip"));
    // The machine report has at least six lines, and disks may add more. For the system, processor
    // and disks just the labels are checked, because those values are collected in the background
    // and may still be missing when the inquiry goes out.
    const QStringList report =
        first[QStringLiteral("addinfo")].toString().split(QStringLiteral("\r\n"));
    ASSERT_GE(report.size(), 6);
    EXPECT_TRUE(report[0].startsWith(QStringLiteral("OS: ")));
    EXPECT_TRUE(report[1].startsWith(QStringLiteral("CPU:")));
    EXPECT_TRUE(report[2].startsWith(QStringLiteral("Memory:")));
    EXPECT_EQ(report[3], QStringLiteral("ログインユーザー名:") + TMachineInfo::GetLoginUserName());
    EXPECT_EQ(report[4], QStringLiteral("コンピュータ名:") + TMachineInfo::GetMachineName());
    EXPECT_TRUE(report[5].startsWith(QStringLiteral("HDD情報：")));

    QTemporaryDir unpacked;
    QString output;
    ASSERT_TRUE(TArchieverDll7zip32().Extract(FSandbox.Server().DataDir() +
                                                  QStringLiteral("/inquiries/0001/attachment.zip"),
                                              unpacked.path() + u'/', output))
        << output.toStdString();
    // Comparing whole trees proves the contents, the dot file and the layout at once: memo.txt and
    // drawings lie at the top of the archive, without the path of the temporary folder.
    EXPECT_EQ(Tree(unpacked.path()), Tree(files.path()));
    EXPECT_FALSE(QFile::exists(ArchivePath()));

    // Subject, body and attachments are cleared; name, e-mail and categories stay.
    EXPECT_EQ(FPanel->edtTitle->text(), QString());
    EXPECT_EQ(FPanel->memBody->toPlainText(), QString());
    EXPECT_EQ(FPanel->lvAddedFile->topLevelItemCount(), 0);
    EXPECT_EQ(FPanel->cboBunrui1->currentText(), QStringLiteral("図面依頼"));
    EXPECT_EQ(FWindow->Update()->Setting->UserName, QStringLiteral("山田 太郎"));

    // The second inquiry is written into the reply page; no attachment this time.
    Compose(QStringLiteral("二通目"), QStringLiteral("b"));
    // The same script goes on, so this send brings the number of boxes to four.
    SendAndWaitForReply(boxes);
    EXPECT_EQ(boxes.Shown().back().Caption, QStringLiteral("送信完了"));
    const QJsonObject second = Received(2);
    EXPECT_EQ(second[QStringLiteral("title")].toString(), QStringLiteral("二通目"));
    // A body without a final line break gets one, "b" becoming "b" and CR LF. The first body
    // already ended with a break and got no second one.
    EXPECT_EQ(second[QStringLiteral("comment")].toString(), QStringLiteral("b\r\n"));
    // Without attachments both the data and the file name are sent empty, and the server stores
    // neither the Base64 text nor an archive.
    EXPECT_EQ(second[QStringLiteral("base64bin")].toString(), QString());
    EXPECT_EQ(second[QStringLiteral("filename")].toString(), QString());
    EXPECT_FALSE(QFile::exists(FSandbox.Server().DataDir() +
                               QStringLiteral("/inquiries/0002/base64bin.txt")));
    EXPECT_FALSE(QFile::exists(FSandbox.Server().DataDir() +
                               QStringLiteral("/inquiries/0002/attachment.zip")));
}

// Over PHP's default post size of 8 MB, in Base64 as in the archive: the server must take it.
TEST_F(InquiryPanelTest, AttachmentsAboveEightMegabytesArriveByteIdentical) {
    LoadForm();
    OpenPanel();
    QTemporaryDir files;
    // 12 MiB of noise hardly compress, so the archive stays about as large as its input and its
    // Base64 text grows to nearly 17 million characters.
    QByteArray noise(12 * 1024 * 1024, '\0');
    // A fixed seed makes a failure repeatable. The buffer is filled in units of four bytes, and
    // its size divides by four, so no tail stays zero.
    QRandomGenerator random(20261215);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    WriteFile(files.filePath(QStringLiteral("scan.bin")), noise);
    WriteFile(files.filePath(QStringLiteral("図面/note.txt")), "see scan\r\n");
    Drop({files.filePath(QStringLiteral("scan.bin")), files.filePath(QStringLiteral("図面"))});
    Compose(QStringLiteral("大きな添付"), QStringLiteral("12 MB"));

    TScriptedBoxes boxes;
    // Packing, encoding and posting this much takes longer than the default wait allows for.
    SendAndWaitForReply(boxes, 120000);
    ASSERT_EQ(boxes.Count(), 2);
    ASSERT_EQ(boxes.Shown()[1].Caption, QStringLiteral("送信完了"))
        << boxes.Shown()[1].Text.toStdString();

    const QString received = FSandbox.Server().DataDir() + QStringLiteral("/inquiries/0001/");
    QTemporaryDir unpacked;
    QString output;
    ASSERT_TRUE(TArchieverDll7zip32().Extract(received + QStringLiteral("attachment.zip"),
                                              unpacked.path() + u'/', output))
        << output.toStdString();
    EXPECT_EQ(Tree(unpacked.path()), Tree(files.path()));
    // The Base64 text crossed the browser and the form post with its line breaks untouched.
    const QByteArray base64 = ReadBytes(received + QStringLiteral("base64bin.txt"));
    // Splitting at LF leaves the CR on each line, and the final line break leaves an empty last
    // piece.
    const QList<QByteArray> lines = base64.split('\n');
    // 12 MiB become 16,777,216 characters, over 220,000 lines of 76. The bound makes sure that the
    // loop below has lines to check.
    ASSERT_GT(lines.size(), 200'000);
    EXPECT_EQ(lines.back(), QByteArray());
    // Leaves out the last two pieces: the empty one and the line before it, which may be shorter
    // than 76 characters.
    for (qsizetype i = 0; i + 2 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), 77) << "line " << i; // 76 characters and CR
    EXPECT_FALSE(QFile::exists(ArchivePath()));
}

TEST_F(InquiryPanelTest, AFailingReplyKeepsTheInquiry) {
    // This file makes the test server report a failure. It has to be in place before the inquiry
    // is sent.
    FSandbox.Server().WriteCp932(QStringLiteral("inquiry-result.txt"), QStringLiteral("False\r\n"));
    LoadForm();
    OpenPanel();
    Compose(QStringLiteral("件名"), QStringLiteral("本文"));
    Drop({QStringLiteral(QX_SERVER_DIR "/README.md")});
    TScriptedBoxes boxes;
    SendAndWaitForReply(boxes);
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Shown()[1].Caption, QStringLiteral("送信失敗"));
    EXPECT_EQ(boxes.Shown()[1].Text,
              QStringLiteral("申し訳ございません。原因不明で送信が失敗しました。"));
    // After a failure the subject, body and attachment list stay for another try, unlike after a
    // success; the temporary archive is removed all the same.
    EXPECT_EQ(FPanel->edtTitle->text(), QStringLiteral("件名"));
    EXPECT_EQ(FPanel->memBody->toPlainText(), QStringLiteral("本文"));
    EXPECT_EQ(FPanel->lvAddedFile->topLevelItemCount(), 1);
    EXPECT_FALSE(QFile::exists(ArchivePath()));
}

TEST_F(InquiryPanelTest, WithoutTheFormPageNothingIsSubmittedAndTheSendingStateEnds) {
    // LoadForm is left out on purpose, so the browser holds no form to fill in.
    OpenPanel();
    Compose(QStringLiteral("件名"), QStringLiteral("本文"));
    TScriptedBoxes boxes;
    // Both answers are queued beforehand: with nothing to wait for, the confirmation and the
    // failure box come up within the trigger call, and the results can be checked right after it.
    boxes.Answer(mrOK);
    boxes.Answer(mrOK);
    Child<QAction>(*FWindow, "actSendExecute")->trigger();
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Shown()[1].Caption, QStringLiteral("送信失敗"));
    EXPECT_FALSE(FPanel->Sending());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actSendExecute")->isEnabled());
    EXPECT_FALSE(FPanel->lblSending->isVisible());
    EXPECT_EQ(FSandbox.RequestCount(QStringLiteral("/~zizudor/verup_access7/toiawase_send")), 0);
    EXPECT_EQ(FPanel->edtTitle->text(), QStringLiteral("件名"));
}

// The steps build on each other: each mends what the step before complained about and brings up
// the next complaint. At first the name, subject and body are all empty, so the message about the
// name also proves that it is checked first. Moving a step changes what the later ones test.
TEST_F(InquiryPanelTest, ValidationInItsOrder) {
    OpenPanel();
    QTemporaryDir files;
    // The two files lie on either side of the limit: 100,000,000 bytes are refused, 99,999,999
    // pass.
    const QString limit = files.filePath(QStringLiteral("limit.bin"));
    const QString below = files.filePath(QStringLiteral("below.bin"));
    const QString missing = files.filePath(QStringLiteral("gone.txt"));
    // Sparse files: the size counts, not the disk space.
    for (const auto& [path, size] : {std::pair{limit, 100'000'000}, std::pair{below, 99'999'999}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    const struct {
        const char* what;
        std::function<void()> change;
        QString message;
        QString caption;
        // Field that must have the focus after the message; nullptr where the focus is not
        // checked.
        QWidget* focus;
    } steps[] = {
        {"name empty", [&] { FPanel->edtUserName->setText(QStringLiteral("  ")); },
         QStringLiteral("お名前を入力してください"), QStringLiteral("お問い合わせを送信"),
         FPanel->edtUserName},
        {"subject empty", [&] { FPanel->edtUserName->setText(QStringLiteral("山田")); },
         QStringLiteral("件名を入力してください"), QStringLiteral("お問い合わせを送信"),
         FPanel->edtTitle},
        {"body of blanks and line breaks",
         [&] { Compose(QStringLiteral("件名"), QStringLiteral(" \n \t\n")); },
         QStringLiteral("本文を入力してください"), QStringLiteral("お問い合わせを送信"),
         FPanel->memBody},
        {"e-mail empty",
         [&] {
             FPanel->memBody->setPlainText(QStringLiteral("　")); // an ideographic space counts
             FPanel->edtEmail->clear();
         },
         QStringLiteral("メールアドレスを入力してください"), QStringLiteral("お問い合わせを送信"),
         FPanel->edtEmail},
        {"e-mail with a leading blank",
         [&] { FPanel->edtEmail->setText(QStringLiteral(" a@b.cc")); },
         QStringLiteral("正しい形式のメールアドレスではないようです。"),
         QStringLiteral("お問い合わせを送信"), FPanel->edtEmail},
        {"missing attachment",
         [&] {
             // The address must be valid by now, or the check would stop there and not reach the
             // attachments.
             FPanel->edtEmail->setText(QStringLiteral("a@b.cc"));
             Drop({missing});
         },
         QStringLiteral("添付ファイル(") + missing +
             QStringLiteral(")が存在しませんでした。\r\n移動したか、削除された可能性があります。"),
         QStringLiteral("お問い合わせを送信"), nullptr},
        {"exactly 100,000,000 bytes",
         [&] {
             // The refused attachment is still in the list. Left there, it would bring up the
             // message about the missing file again.
             FPanel->lvAddedFile->clear();
             Drop({limit});
         },
         QStringLiteral("添付ファイルが大きすぎます"), QStringLiteral("お問い合わせを送信"),
         nullptr},
        {"one byte less asks for confirmation",
         [&] {
             FPanel->lvAddedFile->clear();
             Drop({below});
         },
         QStringLiteral("この内容で送信します。よろしいですか？"), QStringLiteral("送信確認"),
         nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // A new script for each step, so a count of one means exactly one box in this step.
        TScriptedBoxes boxes;
        // Cancelling the confirmation keeps the last step from sending anything; the other boxes
        // merely need closing.
        boxes.Answer(step.caption == QStringLiteral("送信確認") ? mrCancel : mrOK);
        Child<QAction>(*FWindow, "actSendExecute")->trigger();
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Shown()[0].Text, step.message);
        EXPECT_EQ(boxes.Shown()[0].Caption, step.caption);
        if (step.focus) {
            // Asks the window for its focus widget rather than the application, which gives an
            // answer even when the window is not the active one.
            EXPECT_EQ(FWindow->focusWidget(), step.focus);
        }
        EXPECT_FALSE(FPanel->Sending());
    }
    // Covers all the steps: neither a refused nor a cancelled inquiry reached the server.
    EXPECT_EQ(FSandbox.RequestCount(QStringLiteral("/~zizudor/verup_access7/toiawase_send")), 0);
}

TEST_F(InquiryPanelTest, PanelStateAttachmentsAndShortcuts) {
    OpenPanel();
    // This text must be lost when the panel is left and opened again, as the fields are filled
    // from the settings anew.
    FPanel->edtUserName->setText(QStringLiteral("typed"));
    EXPECT_TRUE(Child<QAction>(*FWindow, "actSendAttachAdd")->isEnabled());
    // Switches to another panel; the attachment actions are disabled while the inquiry panel is
    // not the one in use.
    Child<QToolButton>(*FWindow, "btnInfo")->click();
    EXPECT_FALSE(Child<QAction>(*FWindow, "actSendAttachAdd")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*FWindow, "actSendAttachDelete")->isEnabled());
    OpenPanel();
    EXPECT_EQ(FPanel->edtUserName->text(), QStringLiteral("山田 太郎")); // reloaded
    // Opening the panel started the collection of machine data. Collected() tells that it was
    // started, not that the results have arrived.
    EXPECT_TRUE(FArea->SendMessage()->MachineInfo().Collected());

    // The same path may be listed twice. Rows 0 and 2 are selected, /a and /c; removal goes by row
    // and not by path, so the second /a stays behind /b.
    Drop({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/a")});
    FPanel->lvAddedFile->topLevelItem(0)->setSelected(true);
    FPanel->lvAddedFile->topLevelItem(2)->setSelected(true);
    // Called directly in place of opening the context menu: it enables or disables the delete
    // action according to the current selection.
    FPanel->pmSendPopup();
    EXPECT_TRUE(Child<QAction>(*FWindow, "actSendAttachDelete")->isEnabled());
    Child<QAction>(*FWindow, "actSendAttachDelete")->trigger();
    EXPECT_EQ(FPanel->Attachments(), (QStringList{QStringLiteral("/b"), QStringLiteral("/a")}));
    FPanel->lvAddedFile->clearSelection();
    FPanel->pmSendPopup();
    EXPECT_FALSE(Child<QAction>(*FWindow, "actSendAttachDelete")->isEnabled());

    // While a text box has the focus, Insert and Delete edit text.
    QFocusEvent in(QEvent::FocusIn);
    // The events are sent by hand, so the test does not depend on the window system giving the
    // window the focus.
    QApplication::sendEvent(FPanel->edtTitle, &in);
    EXPECT_TRUE(Child<QAction>(*FWindow, "actSendAttachAdd")->shortcut().isEmpty());
    EXPECT_TRUE(Child<QAction>(*FWindow, "actSendAttachDelete")->shortcut().isEmpty());
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(FPanel->edtTitle, &out);
    // Both keys return once the text box loses the focus; otherwise they would stay dead for the
    // attachment list.
    EXPECT_EQ(Child<QAction>(*FWindow, "actSendAttachAdd")->shortcut(),
              QKeySequence(Qt::Key_Insert));
    EXPECT_EQ(Child<QAction>(*FWindow, "actSendAttachDelete")->shortcut(),
              QKeySequence(Qt::Key_Delete));
}

// Sparse files of the given sizes: the size counts, not the disk space.
void WriteSparse(const QString& path, qint64 size) {
    // Creates missing parent folders first, so that nested paths such as project/sub/model.bin can
    // be given directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

TEST_F(InquiryPanelTest, TheAttachmentDialogAddsFilesAndFoldersAndTheSizeCheckCountsThemAll) {
    OpenPanel();
    Compose(QStringLiteral("件名"), QStringLiteral("本文"));
    QTemporaryDir files;
    const QString plan = files.filePath(QStringLiteral("plan.dxf"));
    const QString photo = files.filePath(QStringLiteral("写真.jpg"));
    const QString folder = files.filePath(QStringLiteral("project"));
    const QString dotFile = folder + QStringLiteral("/.notes");
    WriteSparse(plan, 40'000'000);
    WriteSparse(photo, 10'000'000);
    WriteSparse(folder + QStringLiteral("/sub/model.bin"), 49'999'999);
    WriteSparse(dotFile, 1);
    // This file alone is five times the limit, so the last step below can reach the confirmation
    // only if dot folders are skipped.
    WriteSparse(folder + QStringLiteral("/.cache/skipped.bin"), 500'000'000);
    const QString dropped = QStringLiteral(QX_SERVER_DIR "/README.md");
    Drop({dropped});

    // The dialog starts on the desktop, or in the home folder where there is no desktop folder.
    QTemporaryDir home;
    // Both variables point to an empty folder, so neither the real desktop nor a user
    // configuration naming one can influence the start folder.
    const TScopedEnv homeEnv("HOME", QFile::encodeName(home.path()).constData());
    const TScopedEnv userDirs("XDG_CONFIG_HOME", QFile::encodeName(home.path()).constData());
    const QString desktop = home.filePath(QStringLiteral("Desktop"));
    std::vector<TOpenFileRequest> asked;
    // One answer for each dialog, in order: two files, an empty list for a cancelled dialog, a
    // folder. The function below takes the front without checking, so opening a further dialog
    // needs a further entry.
    std::deque<QStringList> answers = {{plan, photo}, {}, {folder}};
    // The answerer refers to local variables of this test, so the previous one is kept and put
    // back once the dialogs are done.
    const TOpenFileAnswerer previous = SetOpenFileAnswerer([&](const TOpenFileRequest& request) {
        asked.push_back(request);
        QStringList answer = answers.front();
        answers.pop_front();
        return answer;
    });
    FPanel->Button1->click(); // two files
    // Created after the first dialog: that one has to fall back to the home folder, the next two
    // start on the desktop. The button and the action both open the dialog.
    ASSERT_TRUE(QDir().mkpath(desktop));
    Child<QAction>(*FWindow, "actSendAttachAdd")->trigger(); // cancelled
    Child<QAction>(*FWindow, "actSendAttachAdd")->trigger(); // a folder
    SetOpenFileAnswerer(previous);

    ASSERT_EQ(asked.size(), 3u);
    for (const TOpenFileRequest& request : asked) {
        EXPECT_EQ(request.Title, QStringLiteral("添付するファイルを追加する"));
        EXPECT_EQ(request.Filter, QString());
        EXPECT_TRUE(request.MultiSelect);
    }
    EXPECT_EQ(asked[0].Folder, home.path());
    EXPECT_EQ(asked[1].Folder, desktop);
    // New entries follow the dropped one in the order chosen, and the cancelled dialog added
    // nothing.
    EXPECT_EQ(FPanel->Attachments(), (QStringList{dropped, plan, photo, folder}));

    // 40,000,000 + 10,000,000 + the folder's 49,999,999 + its dot file + the README, without the
    // dot folder: at or over the limit until the dot file and the README go.
    const struct {
        const char* what;
        std::function<void()> change;
        QString message;
    } steps[] = {
        {"everything", [] {}, QStringLiteral("添付ファイルが大きすぎます")},
        {"without the README",
         [&] {
             // Row 0 is the README, which was dropped first. Without it the sum is exactly
             // 100,000,000 bytes, still refused.
             FPanel->lvAddedFile->topLevelItem(0)->setSelected(true);
             Child<QAction>(*FWindow, "actSendAttachDelete")->trigger();
         },
         QStringLiteral("添付ファイルが大きすぎます")},
        {"without the folder's dot file", [&] { ASSERT_TRUE(QFile::remove(dotFile)); },
         QStringLiteral("この内容で送信します。よろしいですか？")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The last change deletes a file on the disk and leaves the list alone. The confirmation
        // at 99,999,999 bytes shows that sizes are measured anew at each send.
        step.change();
        TScriptedBoxes boxes;
        // Closes either kind of box, and keeps the step that reaches the confirmation from
        // sending.
        boxes.Answer(mrCancel);
        Child<QAction>(*FWindow, "actSendExecute")->trigger();
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Shown()[0].Text, step.message);
    }
    EXPECT_EQ(FPanel->Attachments(), (QStringList{plan, photo, folder}));
}

TEST_F(InquiryPanelTest, TheSendButtonIsARoundGreenPanelButtonRunningTheSendAction) {
    OpenPanel();
    TplButton* button = FPanel->btnSending;
    EXPECT_EQ(button->ButtonStyle(), bsRoundRect);
    EXPECT_EQ(button->CaptionA().Caption(), QStringLiteral("この内容で送信する　　"));
    EXPECT_EQ(button->CaptionA().Alignment(), taRight);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Quorinに送信します"));

    // Light green at the top, a deeper yellowish green at the bottom; the caption's ink lies in
    // the right part, two ideographic spaces short of the right edge.
    QImage face(button->size(), QImage::Format_RGB32);
    // Magenta marks whatever the button leaves unpainted: it is far from both greens, and with a
    // grey value of 127 it does not count as ink below.
    face.fill(Qt::magenta);
    QPainter painter(&face);
    button->PaintButton(painter);
    // Painting must have ended before the pixels are read.
    painter.end();
    // Allows 8 steps per channel, because a pixel one row inside the edge has already moved a
    // little along the gradient.
    const auto near = [](QRgb pixel, QRgb expected) {
        return std::abs(qRed(pixel) - qRed(expected)) <= 8 &&
               std::abs(qGreen(pixel) - qGreen(expected)) <= 8 &&
               std::abs(qBlue(pixel) - qBlue(expected)) <= 8;
    };
    EXPECT_TRUE(near(face.pixel(8, 1), qRgb(0xE1, 0xFF, 0xE1))) << std::hex << face.pixel(8, 1);
    EXPECT_TRUE(near(face.pixel(8, face.height() - 2), qRgb(0x85, 0xEF, 0x52)))
        << std::hex << face.pixel(8, face.height() - 2);
    // The bounds start crossed over, so a face without any ink keeps -1 on the right and fails the
    // first check below. The scan leaves out a margin of 4 pixels, where a border could pass for
    // ink.
    int inkLeft = face.width(), inkRight = -1;
    for (int y = 4; y < face.height() - 4; ++y)
        for (int x = 4; x < face.width() - 4; ++x)
            if (qGray(face.pixel(x, y)) < 100) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    const int twoSpaces = 2 * button->fontMetrics().horizontalAdvance(QStringLiteral("　"));
    ASSERT_GE(inkRight, 0);
    EXPECT_GT(inkLeft, face.width() / 5);
    EXPECT_LE(inkRight, face.width() - 2 - twoSpaces);
    // Together with the line above, this leaves a span of 4 pixels. With a width of 200 and spaces
    // of 12 pixels each, the ink must end between 170 and 174.
    EXPECT_GE(inkRight, face.width() - 2 - twoSpaces - 4);

    // A click runs the send action: here it stops at the first check.
    FPanel->edtUserName->clear();
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("お名前を入力してください"));
    // The button follows the action's state in both directions, so disabling the action is enough
    // to block clicks on the button.
    Child<QAction>(*FWindow, "actSendExecute")->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton); // no box: the script is empty
    Child<QAction>(*FWindow, "actSendExecute")->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
}

} // namespace
