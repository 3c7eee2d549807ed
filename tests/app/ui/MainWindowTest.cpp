/*
 * Drives the main window as a user would, against a sandboxed program folder and a local test
 * server, and checks the outcome in panels, pictures, message boxes, request counts and saved
 * files. The fixture writes the settings, a test opens the window, finds widgets by object name
 * and acts through clicks, actions or synthetic events. Answers for message boxes and handlers for
 * modal dialogs have to be queued before the action that opens them, because that action returns
 * after the box or dialog has closed. Servers and accounts are switched in the middle of a test by
 * changing the window's live settings object. Destroying the window is a step of its own in
 * several tests, since that is when settings and product list are written.
 */
#include "app/ui/MainWindow.h"
#include "app/Update.h"
#include "app/ui/InquiryArea.h"
#include "inventory/SoftList.h"
#include "inventory/ui/SoftPanel.h"
#include "pages/ui/WebBrowserEx.h"
#include "settings/UTSetting.h"
#include "support/ScopedEnv.h"
#include "support/ui/Child.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"
#include "update/ui/FileGrid.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QOpenGLContext>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The caption without the level suffix. The window title appends the suffix to it, while message
// boxes such as the one asking for a login use it as it is.
const QString kTitle = QStringLiteral("QXアップデート＆サポートツール ver1.03");

// The helpers that look at the left bar and the panels return complete lists instead of a first
// match, so comparing with a one-element list also catches two panels shown or two buttons pressed
// at once.
class MainWindowTest : public ::testing::Test {
protected:
    // Runs once per test, not once per window: a test that opens a second window finds the
    // settings the first one left. A test that needs an account or a level writes the settings
    // again before Open().
    void SetUp() override { FSandbox.WriteSettings({}); }

    // One pass over the event queue handles the show and what is pending at that moment. Work that
    // the window does later, such as creating the information browser, may still be outstanding,
    // so tests wait for that separately.
    std::unique_ptr<TfrmUpdateMain> Open() {
        auto window = std::make_unique<TfrmUpdateMain>();
        window->show();
        QApplication::processEvents();
        return window;
    }

    // The content panels that are visible now.
    static QStringList VisiblePanels(const TfrmUpdateMain& w) {
        // isVisible() is also false when a parent is hidden, so the result has a meaning only
        // while the window itself is shown. The order is fixed: pnlInfo, pnlUpdate, pnlSend.
        QStringList visible;
        for (QWidget* panel : {Child<QWidget>(w, "pnlInfo"), Child<QWidget>(w, "pnlUpdate"),
                               Child<QWidget>(w, "pnlSend")})
            if (panel->isVisible())
                visible << panel->objectName();
        return visible;
    }

    // The left bar's speed buttons: the ones of which exactly one looks pressed.
    static QList<QAbstractButton*> LeftButtons(const TfrmUpdateMain& w) {
        // Searching for QToolButton leaves out btnOption and btnBravik, which are push buttons and
        // keep no pressed state. isAncestorOf() accepts any depth, which is needed because a
        // scroll area holds its content below a viewport.
        QList<QAbstractButton*> buttons;
        for (QToolButton* button : w.findChildren<QToolButton*>())
            if (button->isCheckable() && Child<QScrollArea>(w, "sbLeft")->isAncestorOf(button))
                buttons << button;
        return buttons;
    }

    // The left bar's speed buttons that look pressed now.
    static QStringList CheckedLeftButtons(const TfrmUpdateMain& w) {
        QStringList checked;
        for (QAbstractButton* button : LeftButtons(w))
            if (button->isChecked())
                checked << button->objectName();
        return checked;
    }

    // A picture drawn from its SVG file in the source tree, not taken from the built-in image
    // list the window uses: a missing or broken file fails here instead of two empty pictures
    // comparing equal.
    static QImage SourcePicture(const char* folder, int index, QSize size) {
        // The index is padded to two decimal digits: folder "phase" and index 3 give
        // "phase/03.svg".
        const QString path = QStringLiteral(QX_SOURCE_DIR "/src/common/ui/pictures/%1/%2.svg")
                                 .arg(QString::fromLatin1(folder))
                                 .arg(index, 2, 10, QLatin1Char('0'));
        QSvgRenderer renderer(path);
        // A failure recorded here does not end the test; the null image returned then fails the
        // size comparison in SamePicture() as well.
        if (!renderer.isValid()) {
            ADD_FAILURE() << "no picture at " << path.toStdString();
            return {};
        }
        // A new pixmap has undefined content, so it is cleared before drawing; otherwise the
        // transparent parts of the SVG would show random pixels.
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        // The painter has to let go of the pixmap before it is converted, as a pixmap must not be
        // read or returned while it is still being painted on.
        painter.end();
        return picture.toImage();
    }

    // The font engine may draw a picture's text a shade apart each time it draws it; any other
    // picture, or none, differs by far more than that.
    static ::testing::AssertionResult SamePicture(const QImage& actual, const QImage& expected) {
        // Checked first, because the loop below reads both images at the coordinates of the actual
        // one and would leave the expected one if that were smaller.
        if (actual.size() != expected.size())
            return ::testing::AssertionFailure()
                   << "size " << actual.width() << "x" << actual.height() << ", expected "
                   << expected.width() << "x" << expected.height();
        // The largest difference accepted in a single channel of a single pixel: red 200 against
        // 208 passes, 200 against 209 fails.
        constexpr int kShade = 8;
        // Both images are brought to the same format with plain, not premultiplied, colour values,
        // so that the channel differences can be compared with one limit.
        const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
        const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
        // The maximum over all pixels and channels, not an average: one wrong spot is enough to
        // fail, however large the rest of the picture is.
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                worst =
                    std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        if (worst > kShade)
            return ::testing::AssertionFailure() << "pixels differ by up to " << worst;
        return ::testing::AssertionSuccess();
    }

    // The header image as the window must draw it: white, then the header picture.
    static QImage Header(int imageIndex) {
        // The expected image is 151 pixels wide but the picture only 150, so columns 0 to 149
        // carry the picture and column 150 stays white.
        QPixmap expected(151, 40);
        expected.fill(Qt::white);
        QPainter painter(&expected);
        painter.drawImage(0, 0, SourcePicture("phase", imageIndex, {150, 40}));
        painter.end();
        return expected.toImage();
    }

    // An update run that keeps downloading (slowly) until it is aborted.
    void StartSlowRun(TfrmUpdateMain& w) {
        // 400 * 1024 bytes are 409600, filled as 102400 values of four bytes. The generator has a
        // fixed seed, so each run serves the same package.
        QByteArray package(400 * 1024, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(package.data()),
                                      package.size() / 4);
        FSandbox.Server().WriteBytes(QStringLiteral("packages/slow.zip"), package);
        // A reference into the window's own update object: the changed download address applies to
        // this window alone and is not put back afterwards.
        TUpdate& update = *w.Update();
        update.Setting->Servers.DownloadServer =
            FSandbox.Server().BaseUrl() + QStringLiteral("/fault/pace/0.02/");
        auto entry = std::make_unique<TFileElement>();
        // The backslash separates the fields, and the file name among them is that of the package
        // written above. An ASSERT in a helper leaves only the helper, so after a failure here the
        // calling test goes on without a run.
        ASSERT_TRUE(entry->ParseText(
            QStringLiteral("901\\2011/06/01\\12\\分類\\12\\説明<br>\\タイトル\\slow.zip\\0.4\\False"
                           "\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\1")));
        update.FileList->Add(std::move(entry));
        // The order matters: the entry is in the list before the workers are built, and they are
        // built before the run starts.
        update.UpdaterList->BuildWorkers();
        update.UpdaterList->Start();
        ASSERT_TRUE(update.IsUpdating());
    }

    // The product panels rebuilt from the product list as it stands: a refresh that cannot
    // reach the server keeps the list and shows it again.
    static void ShowProducts(TfrmUpdateMain& w) {
        // A reference, not a copy: assigning to it changes the live setting that the next request
        // reads. The action finishes its request before trigger() returns, so the address can be
        // restored right after it.
        QString& server = w.Update()->Setting->Servers.UpdateServer;
        const QString reachable = server;
        server = RefServer::ClosedPortUrl();
        Child<QAction>(w, "actUpdateGetSoftlist")->trigger();
        server = reachable;
    }

    // Fills the live settings and has the account checked at once, without going through the
    // options dialog, so neither a message box nor a change of panel comes from the login itself.
    void Login(TfrmUpdateMain& w) {
        w.Update()->Setting->UserID = QStringLiteral("qxuser");
        w.Update()->Setting->UserPW = QStringLiteral("qxpass");
        ASSERT_TRUE(w.Update()->Setting->CheckAccount());
    }

    // A member of the fixture, so it is destroyed after the local variables of the test body. A
    // window that a test leaves open can still write its files to the sandbox folder while it is
    // being destroyed.
    TToolSandbox FSandbox;
};

// The tops are 47 pixels apart and the buttons 41 high, which leaves a gap of 6: the first button
// ends at 32 + 41 = 73 and the next begins at 79. A change to one row shifts those below it.
TEST_F(MainWindowTest, LeftBarFollowsItsTable) {
    struct TRow {
        const char* Name;
        int Top;
        int Tag; // -1: a bitmap button without tag
        const char* Caption;
        const char* Hint;
    };
    const TRow rows[] = {
        {"btnOption", 32, -1, "　各種設定　　　　", "設定を行います。"},
        {"btnInfo", 79, 2, "　お知らせ　　　　　　", "Quorinからのお知らせページです"},
        {"btnUpdate", 126, 0, "　アップデート更新　", "QX製品のアップデートを行います。"},
        {"btnBravik", 173, -1, "　Bravik先生...　　",
         "Bravik先生接続のために別ウィンドウで起動します"},
        {"btnSend", 220, 1, "　お問い合わせ　　　",
         "このソフトからQXへメッセージを送ることが出来ます"},
    };
    auto w = Open();
    EXPECT_EQ(Child<QScrollArea>(*w, "sbLeft")->width(), 177);
    EXPECT_EQ(Child<QScrollArea>(*w, "sbLeft")->horizontalScrollBarPolicy(),
              Qt::ScrollBarAlwaysOff);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        auto* button = w->findChild<QAbstractButton*>(QString::fromLatin1(row.Name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), QRect(10, row.Top, 151, 41));
        EXPECT_EQ(button->text(), QString::fromUtf8(row.Caption));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(row.Hint));
        EXPECT_EQ(button->toolTipDuration(), 10000);
        // Rows with -1 are left out because reading a property that does not exist gives 0 through
        // toInt(), which could not be told from the tag of btnUpdate.
        if (row.Tag >= 0) {
            EXPECT_EQ(button->property("Tag").toInt(), row.Tag);
            EXPECT_TRUE(LeftButtons(*w).contains(button));
        }
    }
    EXPECT_EQ(CheckedLeftButtons(*w), QStringList{QStringLiteral("btnInfo")});
    // The delay before a tooltip appears is a hint of the application's style and not of a button,
    // so it is asked of the style once the window exists.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 100);
}

TEST_F(MainWindowTest, ActionsFollowTheirTable) {
    struct TRow {
        const char* Name;
        const char* Category;
        const char* Caption;
        const char* Hint;
        int Image;
        QKeySequence ShortCut;
        bool Enabled;
    };
    // Enabled is the state right after opening on the information panel. The two attachment
    // actions start disabled because they belong to the inquiry panel, and they change with the
    // panel later on.
    const TRow rows[] = {
        {"actOption", "Option", "各種設定", "ユーザー設定を行います。", 2, {}, true},
        {"actUpdateGetSoftlist",
         "アップデート",
         "ソフト一覧の再取得",
         "更新するソフトウェア一覧を再取得します",
         3,
         {},
         true},
        {"actBravik",
         "Option",
         "Bravik先生",
         "Bravik先生接続のために別ウィンドウで起動します",
         7,
         {},
         true},
        {"actSendAttachAdd", "お問い合わせ", "ファイルを添付する", "", 0,
         QKeySequence(Qt::Key_Insert), false},
        {"actSendAttachDelete", "お問い合わせ", "添付をやめる", "", 1, QKeySequence(Qt::Key_Delete),
         false},
        {"actSendExecute", "お問い合わせ", "この内容で送信する", "Quorinに送信します", 4, {}, true},
        {"actUpdateGetFileList",
         "アップデート",
         "アップデート一覧の再取得",
         "更新対象一覧を再取得します",
         3,
         {},
         true},
        {"actUpdateExecute", "アップデート", "アップデートの実行", "更新を開始します", 9, {}, true},
        {"actUpdateAbort",
         "アップデート",
         "アップデートの強制中断",
         "アップデートを強制的に中断します。特別な理由がない場合は止めないようにお願いします",
         10,
         {},
         false},
    };
    auto w = Open();
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        auto* action = w->findChild<QAction*>(QString::fromLatin1(row.Name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->property("Category").toString(), QString::fromUtf8(row.Category));
        EXPECT_EQ(action->text(), QString::fromUtf8(row.Caption));
        EXPECT_EQ(action->statusTip(), QString::fromUtf8(row.Hint));
        EXPECT_EQ(action->property("ImageIndex").toInt(), row.Image);
        // ImageIndex and icon are checked separately: the number could be right while the icon
        // shows another picture. Index 7 is compared with "icon24/07.svg".
        EXPECT_TRUE(SamePicture(action->icon().pixmap(24, 24).toImage(),
                                SourcePicture("icon24", row.Image, {24, 24})));
        // An empty ShortCut in the table is an empty key sequence and equals that of an action
        // without a shortcut, so an unplanned shortcut fails too.
        EXPECT_EQ(action->shortcut(), row.ShortCut);
        EXPECT_EQ(action->isEnabled(), row.Enabled);
    }
    // A disabled action does nothing when executed from code.
    QSignalSpy triggered(Child<QAction>(*w, "actUpdateAbort"), &QAction::triggered);
    Child<QAction>(*w, "actUpdateAbort")->trigger();
    EXPECT_EQ(triggered.count(), 0);
}

TEST_F(MainWindowTest, StartsOnTheInformationPanelWithTheLevelInItsCaption) {
    auto w = Open();
    EXPECT_EQ(VisiblePanels(*w), QStringList{QStringLiteral("pnlInfo")});
    EXPECT_EQ(ShownPanel(*w), Child<QWidget>(*w, "pnlInfo"));
    EXPECT_TRUE(Child<QToolButton>(*w, "btnInfo")->isChecked());
    EXPECT_EQ(w->windowTitle(), kTitle + QStringLiteral(" [ユーザー]"));
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);
    // Each header has two pictures, chosen by the page of pgUpdate. On page 0 Image2 shows 1 and
    // Image3 shows 2; on page 1 they show 0 and 3.
    EXPECT_TRUE(SamePicture(Child<QLabel>(*w, "Image2")->pixmap().toImage(), Header(1)));
    EXPECT_TRUE(SamePicture(Child<QLabel>(*w, "Image3")->pixmap().toImage(), Header(2)));
    // The information browser comes right after the window's first paint and fills its panel.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Child<ToWebBrowserEx>(*w, "oWebBrowserEx1")->isVisible(); }, 3000));
    EXPECT_EQ(Child<ToWebBrowserEx>(*w, "oWebBrowserEx1")->geometry(),
              Child<QWidget>(*w, "pnlInfo")->rect());

    // The last pair is a level without a suffix of its own: 7 falls back to the caption of level
    // 0.
    const std::pair<int, const char*> levels[] = {
        {0, " [ユーザー]"}, {1, " [営業]"}, {2, " [設計]"}, {3, " [検証]"}, {7, " [ユーザー]"}};
    for (const auto& [level, suffix] : levels) {
        // The old window has to be gone before the settings are written, because its destruction
        // saves its own settings and would overwrite the new level.
        w.reset();
        FSandbox.WriteSettings({QStringLiteral("UpdateLevel=%1").arg(level)});
        w = Open();
        EXPECT_EQ(w->windowTitle(), kTitle + QString::fromUtf8(suffix)) << level;
    }
}

// Whether the browser engine's libraries are in this process.
bool EngineLoaded() {
    // The memory map lists each library loaded into the process. If it cannot be opened the answer
    // is false, and the engine test notices this because it later expects true.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// In a fresh copy of this program: nothing of the browser engine (its libraries, the drawing
// context it shares) is made before the window's first paint, and the information browser
// works on its first use after it.
TEST_F(MainWindowTest, DISABLED_EngineOnlyAfterTheFirstPaint) {
    // Needs a process in which no other test has run: once a window has started the engine, its
    // libraries stay loaded. That is why the test is disabled in a normal run and started by
    // BrowserEngineOnlyAfterTheFirstPaint.
    ASSERT_FALSE(EngineLoaded()) << "the engine came with the program";
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    // Not made with Open(), because the event filter must be in place before show(); otherwise the
    // first paint could pass unnoticed.
    auto w = std::make_unique<TfrmUpdateMain>();
    // The filter sees an event before the window handles it, so this is the state just before the
    // first paint. EngineAtFirstPaint starts as true so that a window that never paints cannot
    // pass, and returning false lets the event through.
    struct TFirstPaint : QObject {
        int Paints = 0;
        bool EngineAtFirstPaint = true;
        bool eventFilter(QObject*, QEvent* event) override {
            // The counter is raised after the comparison, so the state is recorded for the first
            // paint and later ones are just counted.
            if (event->type() == QEvent::Paint && Paints++ == 0)
                EngineAtFirstPaint = EngineLoaded() || QOpenGLContext::globalShareContext();
            return false;
        }
    } firstPaint;
    w->installEventFilter(&firstPaint);
    w->show();
    auto* browser = Child<ToWebBrowserEx>(*w, "oWebBrowserEx1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->isVisible(); }, 5000));
    ASSERT_GT(firstPaint.Paints, 0);
    EXPECT_FALSE(firstPaint.EngineAtFirstPaint);
    EXPECT_TRUE(EngineLoaded());

    QStringList loaded;
    QObject::connect(browser, &ToWebBrowserEx::DocumentComplete,
                     [&](const QUrl& url) { loaded << url.scheme(); });
    // A data address needs no server, so a failure points to the engine. The long wait covers its
    // first start, and the script call then proves that this very page was loaded and can be used.
    browser->Navigate(QStringLiteral("data:text/html,<p id=\"x\">first use</p>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000));
    EXPECT_EQ(
        browser
            ->CallScript(
                QStringLiteral("function () { return document.getElementById('x').textContent; }"),
                {})
            .toString(),
        QStringLiteral("first use"));
}

// Starts this same program again with a filter for the single disabled test, which gives that test
// a process without traces of the others.
TEST_F(MainWindowTest, BrowserEngineOnlyAfterTheFirstPaint) {
    QProcess copy;
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=MainWindowTest.DISABLED_EngineOnlyAfterTheFirstPaint",
                "--gtest_also_run_disabled_tests"});
    // After a kill the second wait lets the process end, so that its output can be read. The exit
    // status is then a crash, and the check below reports it together with the output.
    if (!copy.waitForFinished(60000))
        copy.kill();
    copy.waitForFinished(5000);
    const QString output = QString::fromUtf8(copy.readAll());
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a filter that matches nothing also ends with 0. The line proves
    // that one test ran, for example after a renaming.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

// One window goes through all panels, so each step depends on the state left by the one before:
// the page chosen while logged out, the login, and the page the update panel remembers.
TEST_F(MainWindowTest, LeftBarSwitchesBetweenPanels) {
    auto w = Open();
    TScriptedBoxes boxes;
    QSignalSpy fileList(Child<QAction>(*w, "actUpdateGetFileList"), &QAction::triggered);
    QSignalSpy softList(Child<QAction>(*w, "actUpdateGetSoftlist"), &QAction::triggered);

    // Without a login the update page is refused; the panel shows its product page.
    boxes.Answer(mrOK);
    Child<QToolButton>(*w, "btnUpdate")->click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("UserIDとパスワードを入力してください。"));
    EXPECT_EQ(boxes.Shown()[0].Caption, kTitle);
    EXPECT_EQ(boxes.Shown()[0].Icon, miWarning);
    EXPECT_EQ(VisiblePanels(*w), QStringList{QStringLiteral("pnlUpdate")});
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);
    EXPECT_EQ(fileList.count(), 0);

    // The product header shows the product page and fetches the list that was never fetched.
    Child<QLabel>(*w, "Image2")->setFocus();
    QTest::mouseClick(Child<QLabel>(*w, "Image2"), Qt::LeftButton);
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);
    EXPECT_EQ(softList.count(), 1);

    // From here on the update page may be opened. The next click therefore shows no box, and no
    // further answer is queued.
    Login(*w);
    QTest::mouseClick(Child<QLabel>(*w, "Image3"), Qt::LeftButton);
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 1);
    // The Tag repeats the index of the current page; both have to change together.
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->property("Tag").toInt(), 1);
    EXPECT_EQ(fileList.count(), 1);
    EXPECT_TRUE(SamePicture(Child<QLabel>(*w, "Image3")->pixmap().toImage(), Header(3)));
    EXPECT_TRUE(SamePicture(Child<QLabel>(*w, "Image2")->pixmap().toImage(), Header(0)));

    Child<QToolButton>(*w, "btnSend")->click();
    EXPECT_EQ(VisiblePanels(*w), QStringList{QStringLiteral("pnlSend")});
    EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isChecked());
    EXPECT_EQ(CheckedLeftButtons(*w), QStringList{QStringLiteral("btnSend")});
    // The Tag of the left bar takes over the tag of the pressed button: 1 for btnSend, and 2 for
    // btnInfo further down.
    EXPECT_EQ(Child<QScrollArea>(*w, "sbLeft")->property("Tag").toInt(), 1);
    // Both actions have shortcuts, Insert and Delete, and are enabled only as long as the inquiry
    // panel is shown, so the keys do nothing to attachments from another panel.
    EXPECT_TRUE(Child<QAction>(*w, "actSendAttachAdd")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*w, "actSendAttachDelete")->isEnabled());

    Child<QToolButton>(*w, "btnInfo")->click();
    EXPECT_EQ(VisiblePanels(*w), QStringList{QStringLiteral("pnlInfo")});
    EXPECT_EQ(Child<QScrollArea>(*w, "sbLeft")->property("Tag").toInt(), 2);
    EXPECT_FALSE(Child<QAction>(*w, "actSendAttachAdd")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*w, "actSendAttachDelete")->isEnabled());

    // Back on the update panel the update page is fetched again.
    Child<QToolButton>(*w, "btnUpdate")->click();
    EXPECT_EQ(VisiblePanels(*w), QStringList{QStringLiteral("pnlUpdate")});
    // The panel had been left on page 1 and comes back to it, which raises the count from 1 to 2.
    EXPECT_EQ(fileList.count(), 2);
}

TEST_F(MainWindowTest, HeaderImagesDoNothingDuringARun) {
    auto w = Open();
    Login(*w);
    Child<QToolButton>(*w, "btnUpdate")->click();
    // Without this the last check would prove nothing: the click on Image2 must have another page
    // to leave.
    ASSERT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 1);
    StartSlowRun(*w);
    QTest::mouseClick(Child<QLabel>(*w, "Image2"), Qt::LeftButton);
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 1);
    // The paced download would still be going when the test ends, so the run is stopped before the
    // window is destroyed.
    w->Update()->AbortUpdate();
}

// Closing the options with a valid account leads from the inquiry panel to the update panel, on
// its product page. The second half repeats it with a bad password, where the same step takes
// features away.
TEST_F(MainWindowTest, OptionsDialogFromTheInquiryPanelLeadsToTheUpdatePanel) {
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")});
    auto w = Open();
    TScriptedBoxes boxes;
    Child<QToolButton>(*w, "btnSend")->click();
    // The handler is registered first because the click on btnOption returns only after the dialog
    // has been closed by it.
    WhenModal(
        [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click(); });
    Child<QPushButton>(*w, "btnOption")->click();
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(VisiblePanels(*w), QStringList{QStringLiteral("pnlUpdate")});
    EXPECT_TRUE(Child<QToolButton>(*w, "btnUpdate")->isChecked());
    EXPECT_EQ(CheckedLeftButtons(*w), QStringList{QStringLiteral("btnUpdate")});
    EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isEnabled());
    EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);

    // A login that still fails: both boxes, and the list action and inquiry button go dark.
    w->Update()->Setting->UserPW = QStringLiteral("wrong");
    WhenModal(
        [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click(); });
    boxes.Answer(mrOK);
    Child<QAction>(*w, "actOption")->trigger();
    // A single box is expected: one of the messages is its text, the other its caption.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text,
              QStringLiteral("ユーザーID、パスワードを正しく入力するまで一部機能が使えません"));
    EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("ユーザー認証が通っていません"));
    EXPECT_FALSE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(*w, "btnSend")->isEnabled());
}

// The account server down: closing the options and going to the update page say that it
// could not be reached, and the verdict of the last answer stays. Once it answers again, the
// update page asks it by itself; a refusal is reported as before.
TEST_F(MainWindowTest, UnreachableAccountServerIsNotAWrongPassword) {
    const QString noConnection = QStringLiteral(
        "インターネットに接続できませんでした。\r\n接続を確認して再度実行してください。");
    const QString noLogin =
        QStringLiteral("ユーザーID、パスワードを正しく入力するまで一部機能が使えません");
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")});
    auto w = Open();
    // The live settings of the window, valid as long as the window exists. Replacing the account
    // server here decides where the next check goes, without reopening the window.
    TUTSetting& setting = *w->Update()->Setting;
    // Only prepares the answer to the next dialog, so it has to be called before the options
    // action is triggered.
    const auto closeOptions = [] {
        WhenModal([](QWidget* dialog) {
            dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
    };
    // The ASSERT leaves just this lambda, so after a wrong count the box is not looked at, but the
    // rest of the sequence still runs.
    const auto expectNoConnection = [&](const TScriptedBoxes& boxes) {
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Shown()[0].Text.toStdString(), noConnection.toStdString());
        EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("回線を確認してください"));
        EXPECT_EQ(boxes.Shown()[0].Icon, miError);
    };

    // Not asked yet (the start-up sequence found no server): the update page asks, and says why
    // it cannot go on.
    setting.Servers.AccountServer = RefServer::ClosedPortUrl();
    {
        // Each block has its own boxes, so the count starts at zero and an answer left over cannot
        // serve a later step.
        TScriptedBoxes boxes;
        boxes.Answer(mrOK);
        Child<QToolButton>(*w, "btnUpdate")->click();
        expectNoConnection(boxes);
        EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 0);
        EXPECT_FALSE(setting.LoginOK);
    }
    {
        TScriptedBoxes boxes;
        boxes.Answer(mrOK);
        closeOptions();
        Child<QAction>(*w, "actOption")->trigger();
        expectNoConnection(boxes);
        EXPECT_FALSE(Child<QToolButton>(*w, "btnSend")->isEnabled());
    }
    // Back: the update page asks again by itself and opens, and the login features come on.
    setting.Servers.AccountServer = FSandbox.Server().BaseUrl();
    {
        TScriptedBoxes boxes;
        Child<QToolButton>(*w, "btnUpdate")->click();
        // No answer is queued and no box may come: the renewed check is silent when it succeeds.
        EXPECT_EQ(boxes.Count(), 0);
        EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 1);
        EXPECT_TRUE(setting.LoginOK);
        EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isEnabled());
        EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    }
    // Down again after a login: the options say so and keep the login features.
    setting.Servers.AccountServer = RefServer::ClosedPortUrl();
    {
        TScriptedBoxes boxes;
        boxes.Answer(mrOK);
        closeOptions();
        Child<QAction>(*w, "actOption")->trigger();
        expectNoConnection(boxes);
        EXPECT_TRUE(setting.LoginOK);
        EXPECT_TRUE(Child<QToolButton>(*w, "btnSend")->isEnabled());
        EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
    }
    {
        TScriptedBoxes boxes;
        Child<QToolButton>(*w, "btnUpdate")->click();
        // The verdict kept from the last answer is enough to open the page, although the account
        // server cannot be reached.
        EXPECT_EQ(Child<QStackedWidget>(*w, "pgUpdate")->currentIndex(), 1);
    }
    // Back with a password the server refuses: reported as a wrong login, as always.
    setting.Servers.AccountServer = FSandbox.Server().BaseUrl();
    setting.UserPW = QStringLiteral("wrong");
    {
        // Only the difference matters, as the steps above have already sent requests to this
        // address. Two user actions follow, but the count may rise by one.
        const int asked = FSandbox.RequestCount(QStringLiteral("/action.php"));
        TScriptedBoxes boxes;
        // Two answers for two boxes: the first for closing the options, the second for going to
        // the update page.
        boxes.Answer(mrOK);
        boxes.Answer(mrOK);
        closeOptions();
        Child<QAction>(*w, "actOption")->trigger();
        Child<QToolButton>(*w, "btnUpdate")->click();
        ASSERT_EQ(boxes.Count(), 2);
        EXPECT_EQ(boxes.Shown()[0].Text, noLogin);
        EXPECT_EQ(boxes.Shown()[1].Text, QStringLiteral("UserIDとパスワードを入力してください。"));
        EXPECT_FALSE(setting.LoginOK);
        EXPECT_FALSE(Child<QToolButton>(*w, "btnSend")->isEnabled());
        EXPECT_EQ(FSandbox.RequestCount(QStringLiteral("/action.php")), asked + 1)
            << "only the options dialog asks; a refused account is not asked again";
    }
}

// "保存して閉じる" writes "Setting.ini" at once, so a crash later in the run keeps it; Esc
// writes nothing; a save that fails goes where the save at the end reports.
TEST_F(MainWindowTest, SavedOptionsReachTheFileAtOnce) {
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                            QStringLiteral("ThreadNUM=3")});
    auto w = Open();
    // Both ways of leaving the dialog change the same two fields first. Without changes, Esc would
    // leave the file as it was even if it did save.
    const auto options = [&](const char* threads, bool save) {
        WhenModal([threads, save](QWidget* dialog) {
            auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("edtThreadNum"));
            box->setText(QString::fromLatin1(threads));
            dialog->findChild<QComboBox*>(QStringLiteral("cboUpdateLevel"))->setCurrentIndex(2);
            if (save)
                dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        Child<QAction>(*w, "actOption")->trigger();
    };
    TScriptedBoxes boxes;
    options("7", true);
    // Read while the window is still open, which shows that the file was written by the dialog and
    // not by the save at the end.
    const QString saved = FSandbox.ReadProgramFile(QStringLiteral("Setting.ini"));
    // The line end is part of the search text, so a value such as 70 would not pass as 7.
    EXPECT_TRUE(saved.contains(QStringLiteral("ThreadNUM=7\r\n"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("UpdateLevel=2\r\n"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("[Servers]")))
        << "entries the tool does not know stay";
    EXPECT_FALSE(saved.contains(QStringLiteral("qxpass"))) << "the password is stored protected";
    // A new settings object reads the file from scratch: the password is not there in plain text,
    // yet it comes back unchanged.
    TUTSetting reread;
    ASSERT_TRUE(reread.LoadFromFile());
    EXPECT_EQ(reread.UserPW, QStringLiteral("qxpass"));
    EXPECT_EQ(reread.ThreadNUM, 7);

    options("5", false);
    // Comparing the complete file covers the level as well as the thread number, 5, that was typed
    // before Esc.
    EXPECT_EQ(FSandbox.ReadProgramFile(QStringLiteral("Setting.ini")), saved);

    // A folder where the file should be: the save fails and the user is told, at once and
    // again at the end.
    ASSERT_TRUE(QFile::remove(FSandbox.ProgramFolder() + QStringLiteral("Setting.ini")));
    // A folder of the same name makes writing fail whatever rights the test runs with; taking away
    // write permission would not stop an administrator account.
    ASSERT_TRUE(QDir().mkdir(FSandbox.ProgramFolder() + QStringLiteral("Setting.ini")));
    boxes.Answer(mrOK);
    options("6", true);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(
        boxes.Shown()[0].Text.startsWith(QStringLiteral("設定を保存できませんでした。\r\n")))
        << boxes.Shown()[0].Text.toStdString();
    EXPECT_EQ(boxes.Shown()[0].Icon, miError);
    // The destructor of the window shows the second box, so its answer has to be waiting before
    // reset().
    boxes.Answer(mrOK);
    w.reset();
    EXPECT_EQ(boxes.Count(), 2) << "the save at the end is said as well";
}

TEST_F(MainWindowTest, WheelMovesTheUpdateGridSelectionOnly) {
    auto w = Open();
    Login(*w);
    Child<QToolButton>(*w, "btnUpdate")->click();
    // The grid gets its size directly and needs no file list: four rows are the heading, row 0,
    // and the entries 1 to 3.
    Child<TFileGrid>(*w, "grdFileList")->SetColCount(1);
    Child<TFileGrid>(*w, "grdFileList")->SetRowCount(4);
    Child<TFileGrid>(*w, "grdFileList")->SetRow(1);
    const auto turn = [&](int delta) {
        // A delta of 120 is one notch of a usual wheel, positive when turned away from the user.
        // The event goes to the viewport, where a scroll area receives its wheel events, and is
        // handled before sendEvent() returns.
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Child<TFileGrid>(*w, "grdFileList")->viewport(), &event);
        return Child<TFileGrid>(*w, "grdFileList")->Row(); // grid row: row 0 is the heading
    };
    EXPECT_EQ(turn(120), 1);  // away from the user on the first entry: stays
    EXPECT_EQ(turn(-120), 2); // towards the user: next
    EXPECT_EQ(turn(-120), 3);
    EXPECT_EQ(turn(-120), 3); // the last row stays
    EXPECT_EQ(turn(120), 2);

    QTest::mouseClick(Child<QLabel>(*w, "Image2"),
                      Qt::LeftButton); // product page: the wheel is not the grid's
    // The event still reaches the grid's viewport, but the page in front is now the product page,
    // so the selection stays at 2.
    EXPECT_EQ(turn(-120), 2);
}

// The same run is closed twice: Cancel must leave both window and run alive, then OK must end
// them. An unanswered Enter falls on Cancel, the choice that loses nothing.
TEST_F(MainWindowTest, ClosingDuringARunAsksWithCancelAsDefault) {
    auto w = Open();
    StartSlowRun(*w);
    TScriptedBoxes boxes;
    boxes.Answer(mrCancel);
    EXPECT_FALSE(w->close());
    ASSERT_EQ(boxes.Count(), 1);
    const TMessageBoxRequest& box = boxes.Shown()[0];
    EXPECT_EQ(box.Text, QStringLiteral("アップデートが実行中です\r\n強制的に終了しますか？\r\n"
                                       "(進行中は未完状態に戻ります)"));
    EXPECT_EQ(box.Caption, QStringLiteral("アップデートが実行中です"));
    EXPECT_EQ(box.Icon, miWarning);
    EXPECT_EQ(box.Buttons, mbOKCancel);
    EXPECT_EQ(box.DefaultButton, mrCancel);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Update()->IsUpdating());

    boxes.Answer(mrOK);
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    // The files are looked at after the window is destroyed, because close() only hides it while
    // the test still owns it.
    w.reset();
    EXPECT_TRUE(
        FSandbox.ReadProgramFile(QStringLiteral("Setting.ini")).contains(QStringLiteral("Width=")));
    EXPECT_TRUE(QFile::exists(FSandbox.ProgramFolder() + QStringLiteral("SoftList.dat")));
}

TEST_F(MainWindowTest, WindowSizeIsStoredAndRestored) {
    auto w = Open();
    EXPECT_EQ(w->size(), QSize(900, 640));
    w->resize(1000, 700);
    w->close();
    // Writes the size to the file, so it has to come before reading the file and before the second
    // window, which takes its size from there.
    w.reset();
    const QString ini = FSandbox.ReadProgramFile(QStringLiteral("Setting.ini"));
    EXPECT_TRUE(ini.contains(QStringLiteral("Width=1000")));
    EXPECT_TRUE(ini.contains(QStringLiteral("Height=700")));
    w = Open();
    EXPECT_EQ(w->size(), QSize(1000, 700));
}

TEST_F(MainWindowTest, OnlyTheInquiryPanelTakesDroppedFiles) {
    auto w = Open();
    // Collects the widgets that accept drops over the whole window: a child that also accepted
    // them would take the files before the panel below it.
    QStringList takers;
    for (QWidget* widget : w->findChildren<QWidget*>())
        if (widget->acceptDrops())
            takers << widget->objectName();
    EXPECT_EQ(takers, QStringList{QStringLiteral("pnlSend")});
    EXPECT_FALSE(w->acceptDrops());

    QSignalSpy dropped(Child<TInquiryArea>(*w, "pnlSend"), &TInquiryArea::FilesDropped);
    // The events hold just a pointer to the data. That is sound because sendEvent() delivers them
    // at once, while the data still exists on the stack.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Child<QWidget>(*w, "pnlSend"), &enter);
        // The drop is sent even when the entering drag was refused, so the panel has to sort out
        // unusable addresses a second time. The result tells whether the drag was accepted, the
        // spy whether files were reported.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Child<QWidget>(*w, "pnlSend"), &drop);
        return enter.isAccepted();
    };
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/b c.dwg"))}));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][0].toStringList(),
              (QStringList{QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b c.dwg")}));
    // An address that is no local file is refused on entering and adds no signal: the count stays
    // at 1.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("http://example.invalid/x"))}));
    EXPECT_EQ(dropped.count(), 1);
}

// Stands in for the browser. QDesktopServices calls the handler by the name of its slot, so the
// class needs Q_OBJECT, and the generated moc file is included further down.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public Q_SLOTS:
    void Open(const QUrl& url) { Opened << url; }
};

TEST_F(MainWindowTest, RemoteSupportOpensInTheDefaultBrowserAndTheCloseTimerCloses) {
    auto w = Open();
    TScriptedBoxes boxes;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    Child<QPushButton>(*w, "btnBravik")->click();
    // The handler is global to the process. It is removed before the catcher goes out of scope,
    // and also so that the next test finds no handler for http and has to look for a browser.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(catcher.Opened.size(), 1);
    EXPECT_EQ(catcher.Opened[0].toString(),
              FSandbox.Server().BaseUrl() + QStringLiteral("/remote/"));
    EXPECT_EQ(boxes.Count(), 0);

    EXPECT_FALSE(Child<QTimer>(*w, "timNewUpdateExecute")->isActive());
    EXPECT_EQ(Child<QTimer>(*w, "timNewUpdateExecute")->interval(), 500);
    // The timer is started by hand in place of whatever normally starts it. With an interval of
    // 500 ms the window should be gone well within the 3000 ms allowed.
    Child<QTimer>(*w, "timNewUpdateExecute")->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 3000));
}

// No web browser at all (nothing on PATH opens an address): the user is told, with the address
// to open by hand.
TEST_F(MainWindowTest, RemoteSupportWithoutABrowserGivesTheAddress) {
    auto w = Open();
    // Declared before the changed PATH, so the folder still exists for as long as PATH points to
    // it.
    QTemporaryDir emptyPath;
    TScopedEnv path("PATH", QFile::encodeName(emptyPath.path()).constData());
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    Child<QPushButton>(*w, "btnBravik")->click();
    ASSERT_EQ(boxes.Count(), 1);
    const TMessageBoxRequest& box = boxes.Shown()[0];
    EXPECT_TRUE(box.Text.contains(FSandbox.Server().BaseUrl() + QStringLiteral("/remote/")))
        << box.Text.toStdString();
    EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Webブラウザを起動できませんでした。")));
    EXPECT_EQ(box.Caption, QStringLiteral("Bravik先生"));
    EXPECT_EQ(box.Icon, miWarning);
    EXPECT_EQ(box.Buttons, mbOK);
}

TEST_F(MainWindowTest, UnexpectedErrorsAreShownAndTheToolRunsOn) {
    auto w = Open();
    TScriptedBoxes boxes;
    boxes.Answer(mrOK);
    // The exception comes from a timer callback, so it arises while the event loop delivers an
    // event and not in a call made by the test. It has to be caught around that delivery;
    // otherwise the program would end.
    QTimer::singleShot(0, w.get(), [] { throw std::runtime_error("想定外の応答です"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.Count() == 1; }, 3000));
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("想定外の応答です"));
    EXPECT_EQ(boxes.Shown()[0].Icon, miError);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, EveryControlIsNamedAndTheLeftBarIsReachedWithTab) {
    auto w = Open();
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        // Only widgets reached with Tab need a name here. The check covers hidden panels too,
        // since findChildren() does not ask for visibility.
        if (widget->focusPolicy() & Qt::TabFocus) {
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << widget->objectName().toStdString() << " " << widget->metaObject()->className();
        }
    }
    QStringList order;
    QWidget* at = Child<QPushButton>(*w, "btnOption");
    // Collects five stops along the focus chain. The inner loop passes over widgets that do not
    // take Tab, such as containers, and the step in the loop header moves off the stop just
    // recorded.
    for (int i = 0; i < 5; ++i, at = at->nextInFocusChain()) {
        while (!(at->focusPolicy() & Qt::TabFocus))
            at = at->nextInFocusChain();
        order << at->objectName();
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("btnOption"), QStringLiteral("btnInfo"),
                                  QStringLiteral("btnUpdate"), QStringLiteral("btnBravik"),
                                  QStringLiteral("btnSend")}));
}

} // namespace

#include "MainWindowTest.moc"

namespace {

// Tops of the product page's controls below the scroll box's client, by object name prefix.
int TopOf(const TfrmUpdateMain& w, const QString& name) {
    // The name is compared in full. The position is relative to the control's parent, and -1
    // stands for a control that was not found, a value no check expects.
    const QWidget* control =
        Child<QScrollArea>(w, "sbSoftList")->widget()->findChild<QWidget*>(name);
    return control ? control->y() : -1;
}

// Adds nothing to the fixture; it gathers the tests of the product page under a name of their own.
class ProductPageTest : public MainWindowTest {};

// A panel is named after its index in the list, not after its row. With products 1 and 2 found,
// SoftPanel1 is at 45 and SoftPanel2 at 45 + 63 = 108; the second caption takes the room of a part
// row, so SoftPanel0 follows at 45 + 63 * 3 = 234.
TEST_F(ProductPageTest, GroupsStackFoundProductsFirst) {
    auto w = Open();
    TSoftList& list = *w->Update()->SoftList;
    list.Clear();
    struct TProduct {
        bool Found;
        int UpdateMode;
    };
    const TProduct products[] = {{false, 0}, {true, 0}, {true, 1}, {false, 1}};
    for (const TProduct& p : products) {
        auto entry = std::make_unique<TSoftElement>();
        // The title takes the number of entries before this one is added, so it matches the index
        // the entry is about to get.
        entry->FTitle = QStringLiteral("製品%1").arg(list.Count());
        entry->FFound = p.Found;
        entry->FUpdateMode = p.UpdateMode;
        list.Add(std::move(entry));
    }
    ShowProducts(*w);
    // Found: entries 1 and 2 at rows 0 and 1; the second caption at 80 + 63 * 2; then 0 and 3.
    EXPECT_EQ(TopOf(*w, QStringLiteral("lblFoundGroup")), 16);
    EXPECT_EQ(TopOf(*w, QStringLiteral("SoftPanel1")), 45);
    EXPECT_EQ(TopOf(*w, QStringLiteral("SoftPanel2")), 108);
    EXPECT_EQ(TopOf(*w, QStringLiteral("lblNotFoundGroup")), 80 + 63 * 2);
    EXPECT_EQ(TopOf(*w, QStringLiteral("SoftPanel0")), 45 + 63 * 3);
    EXPECT_EQ(TopOf(*w, QStringLiteral("SoftPanel3")), 45 + 63 * 4);
    auto* excluded = Child<QScrollArea>(*w, "sbSoftList")
                         ->widget()
                         ->findChild<TSoftPanel*>(QStringLiteral("SoftPanel3"));
    ASSERT_NE(excluded, nullptr);
    // The window is still on the information panel, so isVisible() would be false for everything
    // here. isVisibleTo() asks whether the image would show if its panel did.
    EXPECT_FALSE(excluded->FoundImage()->isVisibleTo(excluded));
    EXPECT_TRUE(excluded->DisableImage()->isVisibleTo(excluded));
    EXPECT_EQ(excluded->DisableImage()->toolTip(),
              QStringLiteral("更新しないように手動設定されています"));
    EXPECT_EQ(excluded->width(), Child<QScrollArea>(*w, "sbSoftList")->viewport()->width() - 24);

    // None found: the second caption at 80, its first panel at 108.
    for (int i = 0; i < list.Count(); ++i)
        list.Items(i)->FFound = false;
    ShowProducts(*w);
    EXPECT_EQ(TopOf(*w, QStringLiteral("lblNotFoundGroup")), 80);
    EXPECT_EQ(TopOf(*w, QStringLiteral("SoftPanel0")), 108);
    // Four product panels and four other controls directly below the content widget. A higher
    // number would mean that panels of the first display were left behind by the second.
    EXPECT_EQ(Child<QScrollArea>(*w, "sbSoftList")
                  ->widget()
                  ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                  .size(),
              4 + 4);
}

TEST_F(ProductPageTest, DoubleClickOnTheTitleOpensTheDetailDialog) {
    auto w = Open();
    TSoftList& list = *w->Update()->SoftList;
    list.Clear();
    auto entry = std::make_unique<TSoftElement>();
    entry->FTitle = QStringLiteral("Korven9");
    entry->FFound = true;
    list.Add(std::move(entry));
    ShowProducts(*w);
    auto* panel = Child<QScrollArea>(*w, "sbSoftList")
                      ->widget()
                      ->findChild<TSoftPanel*>(QStringLiteral("SoftPanel0"));
    ASSERT_NE(panel, nullptr);
    QString title;
    // The title is stored while the dialog is open and compared after the double click returns, by
    // when the dialog has been rejected. Without the dialog the title stays empty and the
    // comparison fails.
    WhenModal([&](QWidget* modal) {
        title = modal->windowTitle();
        static_cast<QDialog*>(modal)->reject();
    });
    QTest::mouseDClick(panel->TitleLabel(), Qt::LeftButton);
    EXPECT_EQ(title, QStringLiteral("更新するソフトウェア情報の変更"));
}

// An unreachable server, and one that answers with an empty body or an error status (whatever
// the body holds), are the same failed request: its message, the old list rebuilt.
TEST_F(ProductPageTest, FailedFetchShowsTheFailureAndRebuildsTheOldList) {
    FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")});
    const QString softList = QStringLiteral("/~zizudor/verup_access7/softlist.php3");
    const RefServer& server = FSandbox.Server();
    // The files are stored below "raw/" and requested through the fault addresses:
    // "/fault/raw/empty" delivers the empty one, and "/fault/rawstatus/500/list" the list under an
    // error status.
    server.WriteCp932(QStringLiteral("raw/empty") + softList, {});
    server.WriteCp932(QStringLiteral("raw/list") + softList,
                      QStringLiteral("True\r\n12,新しい製品,1,,K,0,1,0,0,,E,0\r\n"));
    const std::pair<const char*, QString> cases[] = {
        {"unreachable", RefServer::ClosedPortUrl()},
        {"empty 500", server.BaseUrl() + QStringLiteral("/fault/empty500")},
        {"empty body", server.BaseUrl() + QStringLiteral("/fault/raw/empty")},
        {"error status with a list",
         server.BaseUrl() + QStringLiteral("/fault/rawstatus/500/list")},
    };
    // Each case has its own window, destroyed at the end of the pass. That saves the list, and the
    // next window reads it again, hence the Clear() below.
    for (const auto& [name, base] : cases) {
        SCOPED_TRACE(name);
        auto w = Open();
        TSoftList& list = *w->Update()->SoftList;
        list.Clear(); // what the last window saved
        auto entry = std::make_unique<TSoftElement>();
        entry->FTitle = QStringLiteral("以前の製品");
        list.Add(std::move(entry));
        w->Update()->Setting->Servers.UpdateServer = base;
        Child<QAction>(*w, "actUpdateGetSoftlist")->trigger();
        EXPECT_EQ(w->Update()->Message, QStringLiteral("インターネットに接続できませんでした。\r\n"
                                                       "接続を確認して再度実行してください。"));
        EXPECT_FALSE(list.Received());
        // The count alone could also fit the list from the error response, which holds one product
        // too. The title checked below tells the old entry from the new one.
        EXPECT_EQ(list.Count(), 1);
        EXPECT_TRUE(Child<QAction>(*w, "actUpdateGetSoftlist")->isEnabled());
        auto* panel = Child<QScrollArea>(*w, "sbSoftList")
                          ->widget()
                          ->findChild<TSoftPanel*>(QStringLiteral("SoftPanel0"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->ApplicationTitle(), QStringLiteral("以前の製品"));
    }
}

TEST_F(ProductPageTest, WheelNotchScrollsFifteenPixels) {
    auto w = Open();
    TSoftList& list = *w->Update()->SoftList;
    // Thirty entries at 63 pixels each make about 1890 pixels, enough for a scroll range well
    // above the 100 required below.
    for (int i = 0; i < 30; ++i)
        list.Add(std::make_unique<TSoftElement>());
    {
        // The update panel without a login: the product page, without fetching anything.
        TScriptedBoxes boxes;
        boxes.Answer(mrOK);
        Child<QToolButton>(*w, "btnUpdate")->click();
        ASSERT_EQ(boxes.Count(), 1);
    }
    ShowProducts(*w);
    // The scroll range is worked out while events are processed, so without this the maximum could
    // still be that of the earlier content.
    QApplication::processEvents();
    QScrollBar* bar = Child<QScrollArea>(*w, "sbSoftList")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    // A start away from both ends, so that no step is cut short by the limits of the bar.
    bar->setValue(50);
    // Fifteen pixels per 120 units: -120 moves 50 to 65. The steps add up from call to call, so
    // each expected value rests on the one before.
    const auto turn = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Child<QScrollArea>(*w, "sbSoftList")->viewport(), &event);
        return bar->value();
    };
    EXPECT_EQ(turn(-120), 65);
    EXPECT_EQ(turn(120), 50);
    EXPECT_EQ(turn(-12), 52); // 1.5 rounds to the even 2
    // This is the step that shows the rounding: rounding halves up would move by 3 and end at 55,
    // while 1.5 gives 2 either way.
    EXPECT_EQ(turn(-20), 54); // 2.5 rounds to the even 2
}

} // namespace
