#include "app/Update.h"
#include "maintenance/AutoUpdate.h"
#include "maintenance/ui/DlgReadyToUpdate.h"
#include "settings/UTSetting.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

class ReadyToUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        FSandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass")});
        FUpdate = std::make_unique<TUpdate>();
        ASSERT_TRUE(FUpdate->Setting->CheckAccount());
    }

    QStringList ControlLines() const {
        QFile f(TAutoUpdate().ControlFolder() + QStringLiteral("ctrl.dat"));
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"))
                   : QStringList();
    }

    TToolSandbox FSandbox;
    std::unique_ptr<TUpdate> FUpdate;
};

TEST_F(ReadyToUpdateTest, RunCannotBeClosedAndEndsWithTheControlFile) {
    ASSERT_TRUE(FUpdate->CheckNewVersion(1063, 999)); // entries 1000 and 1001
    // Slow enough to try closing while it runs.
    FUpdate->Setting->Servers.DownloadServer =
        FSandbox.Server().BaseUrl() + QStringLiteral("/fault/stall/1/");
    TfrmReadyToUpdate dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("更新を行います・・・"));
    EXPECT_EQ(dialog.size(), QSize(346, 154));
    EXPECT_EQ(dialog.Label1->text(),
              QStringLiteral("システム更新を行います。お手を離してお待ちください。"));
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("更新するファイルをダウンロードしています。"));
    EXPECT_TRUE(dialog.Label2->font().bold());
    EXPECT_FALSE(dialog.timAutoStart->isActive());
    dialog.UpdaterList = FUpdate->UpdaterList.get();

    QStringList progress;
    bool closedWhileRunning = true;
    QTimer::singleShot(1500, &dialog, [&] {
        EXPECT_TRUE(dialog.FRunning);
        dialog.close();
        dialog.reject();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        closedWhileRunning = !dialog.isVisible();
        progress << dialog.lblProgress->text();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(closedWhileRunning);
    EXPECT_FALSE(dialog.FRunning);
    EXPECT_TRUE(
        dialog.lblProgress->text().contains(QRegularExpression(QStringLiteral("^\\d+ / \\d+$"))))
        << dialog.lblProgress->text().toStdString();
    const QStringList lines = ControlLines();
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("MUT_QXSUPPORTTOOL"));
    EXPECT_EQ(lines[7], QStringLiteral("1001"));
}

// The texts sit in fixed label widths; the first one only just fits.
TEST_F(ReadyToUpdateTest, LabelsShowTheirWholeText) {
    TfrmReadyToUpdate dialog(nullptr);
    dialog.lblProgress->setText(QStringLiteral("1073741824 / 1073741824"));
    for (QLabel* label : {dialog.Label1, dialog.Label2, dialog.lblProgress}) {
        SCOPED_TRACE(label->objectName().toStdString());
        label->ensurePolished();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width());
        EXPECT_LE(label->geometry().right(), dialog.width() - 1);
    }
}

// A failed run leaves no control file, so the self-updater installs nothing of it; a package
// whose signature fails is not unpacked and the user is told which one.
TEST_F(ReadyToUpdateTest, EndsWithCancelWhenThereIsNothingOrAPackageFails) {
    const QString control = TAutoUpdate().ControlFolder() + QStringLiteral("ctrl.dat");
    const QString files = FUpdate->Setting->TempPath + QStringLiteral("QXAutoUpdate/Files/");
    struct TCase {
        const char* Name;
        bool Entries;
        const char* Download; // below the server's base address
        QString Message;      // the scheduler's box; empty: none
    };
    const TCase cases[] = {
        {"no pending package", false, "/packages/", {}},
        // The 404 page is no package: the download fails before any signature is asked for.
        {"package missing", true, "/fault/404/", QStringLiteral("ダウンロードに失敗しました")},
        {"bad signature", true, "/fault/badsig/",
         QStringLiteral("パッケージの署名が一致しません。改ざんまたは破損のおそれがあるため、"
                        "更新を中止しました\r\nqxtool_1000.zip")},
        {"missing signature", true, "/fault/nosig/",
         QStringLiteral("パッケージの署名ファイルが取得できません\r\nqxtool_1000.zip")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FUpdate->FileList->Clear();
        if (c.Entries) {
            ASSERT_TRUE(FUpdate->CheckNewVersion(1063, 999));
        }
        FUpdate->Setting->Servers.DownloadServer =
            FSandbox.Server().BaseUrl() + QString::fromLatin1(c.Download);
        FUpdate->Setting->ThreadNUM = 1; // as the start-up sequence runs it
        TScriptedBoxes boxes;            // the failing package is reported by the scheduler
        if (c.Entries)
            boxes.Then([](const TMessageBoxRequest&) { return mrOK; });
        TfrmReadyToUpdate dialog(nullptr);
        dialog.UpdaterList = FUpdate->UpdaterList.get();
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_FALSE(FUpdate->IsUpdating());
        EXPECT_FALSE(QFile::exists(control));
        EXPECT_FALSE(QFile::exists(files + QStringLiteral("qxtool/version.txt")));
        ASSERT_EQ(boxes.Count(), c.Message.isEmpty() ? 0 : 1);
        if (!c.Message.isEmpty()) {
            EXPECT_EQ(boxes.Shown()[0].Text, c.Message);
        }
    }
}

// Without a control file the self-updater cannot finish: the run still goes to its end, the
// user is told why, and the dialog ends with Cancel. Nothing half-written stays behind.
TEST_F(ReadyToUpdateTest, EndsWithCancelWhenTheControlFileCannotBeWritten) {
    const QString control = TAutoUpdate().ControlFolder() + QStringLiteral("ctrl.dat");
    QTemporaryDir scratch;
    QFile blocker(scratch.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A program folder whose name alone (in the settings file's line) makes "ctrl.dat" larger
    // than the file size limit below, which the packages and their files stay under.
    QString longFolder = QStringLiteral("/opt");
    for (int i = 0; i < 10; ++i)
        longFolder += u'/' + QString(200, QChar(u'a' + i));
    struct TCase {
        const char* Name;
        const char* TempDir;    // TMPDIR while the dialog runs; null: unchanged
        const char* ProgramDir; // QX_PROGRAM_DIR while the dialog runs; null: unchanged
        rlim_t SizeLimit;
        QString Caption;
        QString TextStart;
        TMsgIcon Icon;
    };
    const QByteArray blocked = QFile::encodeName(blocker.fileName() + QStringLiteral("/temp"));
    const QByteArray longName = QFile::encodeName(longFolder);
    const TCase cases[] = {
        {"control folder cannot be made", blocked.constData(), nullptr, RLIM_INFINITY,
         QStringLiteral("フォルダが作成できません"), QStringLiteral("テンポラリが作成できません。"),
         miNone},
        {"control file cannot be written", nullptr, longName.constData(), 2000,
         QStringLiteral("QXアップデート＆サポートツール ver1.03"), control + QStringLiteral(": "),
         miError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(control);
        QDir(FUpdate->Setting->TempPath + QStringLiteral("QXAutoUpdate/Files")).removeRecursively();
        FUpdate->FileList->Clear();
        ASSERT_TRUE(FUpdate->CheckNewVersion(1063, 999));
        TScriptedBoxes boxes;
        boxes.Then([](const TMessageBoxRequest&) { return mrOK; });
        TfrmReadyToUpdate dialog(nullptr);
        dialog.UpdaterList = FUpdate->UpdaterList.get();
        int result = -1;
        {
            std::optional<TScopedEnv> temp, program;
            if (c.TempDir)
                temp.emplace("TMPDIR", c.TempDir);
            if (c.ProgramDir)
                program.emplace("QX_PROGRAM_DIR", c.ProgramDir);
            TFileSizeLimit limit(c.SizeLimit);
            result = dialog.exec();
        }
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(dialog.FRunning);
        EXPECT_FALSE(FUpdate->IsUpdating());
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Shown()[0].Caption, c.Caption);
        EXPECT_EQ(boxes.Shown()[0].Icon, c.Icon);
        EXPECT_EQ(boxes.Shown()[0].Buttons, mbOK);
        EXPECT_TRUE(boxes.Shown()[0].Text.startsWith(c.TextStart))
            << boxes.Shown()[0].Text.toStdString();
        // The packages arrived all the same.
        EXPECT_TRUE(QFile::exists(FUpdate->Setting->TempPath +
                                  QStringLiteral("QXAutoUpdate/Files/qxtool/doc/changes.txt")));
        EXPECT_FALSE(QFile::exists(control));
    }
}

} // namespace
