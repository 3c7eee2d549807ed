#include "app/Update.h"
#include "maintenance/AutoUpdate.h"
#include "maintenance/ui/DlgReadyToUpdate.h"
#include "settings/UTSetting.h"
#include "support/ui/ScriptedBoxes.h"
#include "support/ui/ToolSandbox.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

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
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"))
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
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("システム更新を行います。お手を離してお待ちください。"));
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
    EXPECT_TRUE(dialog.lblProgress->text().contains(QRegularExpression(QStringLiteral("^\\d+ / \\d+$"))))
        << dialog.lblProgress->text().toStdString();
    const QStringList lines = ControlLines();
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("MUT_QXSUPPORTTOOL"));
    EXPECT_EQ(lines[7], QStringLiteral("1001"));
}

TEST_F(ReadyToUpdateTest, EndsWithCancelWhenThereIsNothingOrAPackageFails) {
    struct TCase {
        const char* Name;
        bool Entries;
        const char* Download; // below the server's base address
    };
    const TCase cases[] = {
        {"no pending package", false, "/packages/"},
        {"package missing", true, "/fault/404/"},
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
        TScriptedBoxes boxes; // the failing package is reported by the scheduler
        if (c.Entries)
            boxes.Then([](const TMessageBoxRequest&) { return mrOK; });
        TfrmReadyToUpdate dialog(nullptr);
        dialog.UpdaterList = FUpdate->UpdaterList.get();
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_FALSE(FUpdate->IsUpdating());
    }
}

} // namespace
