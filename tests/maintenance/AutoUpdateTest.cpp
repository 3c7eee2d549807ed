// The self-update hand-off: "ctrl.dat" and the self-update run against the reference server.

#include "maintenance/AutoUpdate.h"
#include "common/Cp932.h"
#include "common/MessageBox.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "support/RefServer.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for the life of the object.
class AutoUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FRoot.isValid());
        FPrevious = SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
            FBoxes.push_back(r);
            return r.DefaultButton;
        });
    }
    void TearDown() override { SetMessageBoxAnswerer(FPrevious); }

    QTemporaryDir FRoot;
    std::vector<TMessageBoxRequest> FBoxes;
    TMessageBoxAnswerer FPrevious;
};

} // namespace

TEST_F(AutoUpdateTest, TempFolderEndsWithSlash) {
    for (const QByteArray& value : {QByteArray("/var/tmp/qx"), QByteArray("/var/tmp/qx/")}) {
        TScopedEnv tmp("TMPDIR", value.constData());
        EXPECT_EQ(TAutoUpdate::GetTempFolder(), QStringLiteral("/var/tmp/qx/"))
            << value.constData();
        EXPECT_EQ(TAutoUpdate().FTempPath, QStringLiteral("/var/tmp/qx/"));
    }
}

// Eight lines in code page 932, each ending with CR LF, replacing what was there.
TEST_F(AutoUpdateTest, ControlFileHoldsTheEightLines) {
    TAutoUpdate control;
    control.FTempPath = FRoot.path() + "/";
    control.FMutexName = QStringLiteral("MUT_QXSUPPORTTOOL");
    control.FAppFolder = QStringLiteral("/opt/クオリン/ツール/");
    control.FAppExe = QStringLiteral("/opt/クオリン/ツール/qxsupporttool");
    control.FIDStoreKind = QStringLiteral("ini");
    control.FIniFile = QStringLiteral("/opt/クオリン/ツール/Setting.ini");
    control.FIniSection = QStringLiteral("Global");
    control.FIniKey = QStringLiteral("UpdateID");
    control.FUpdateID = QStringLiteral("22");
    QDir().mkpath(FRoot.path() + "/QXAutoUpdate");
    QFile old(FRoot.path() + "/QXAutoUpdate/ctrl.dat");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(4096, 'x'));
    old.close();

    ASSERT_TRUE(control.WriteControlFile());
    const QString expected = QStringLiteral("MUT_QXSUPPORTTOOL\r\n/opt/クオリン/ツール/\r\n"
                                            "/opt/クオリン/ツール/qxsupporttool\r\nini\r\n"
                                            "/opt/クオリン/ツール/Setting.ini\r\nGlobal\r\n"
                                            "UpdateID\r\n22\r\n");
    EXPECT_EQ(ReadAll(FRoot.path() + "/QXAutoUpdate/ctrl.dat"), Cp932::Encode(expected));
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(AutoUpdateTest, FolderThatCannotBeCreatedIsReported) {
    QFile blocker(FRoot.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TAutoUpdate control;
    control.FTempPath = FRoot.path() + "/blocker/";
    EXPECT_FALSE(control.WriteControlFile());
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text,
              QStringLiteral("テンポラリが作成できません。\r\nユーザー権限などのアク"
                             "セス権限をお確かめの上、最初からやり直してください"));
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("フォルダが作成できません"));
    EXPECT_EQ(FBoxes[0].Buttons, mbOK);
}

// The tool's own packages are unpacked into QXAutoUpdate/Files/ and left there; "ctrl.dat"
// names the highest update number; nothing is copied or recorded.
TEST_F(AutoUpdateTest, SelfUpdateRunLeavesFilesAndControlFile) {
    RefServer server;
    const QString temp = FRoot.path() + "/temp/";
    const QString program = FRoot.path() + "/program/";
    QDir().mkpath(temp);
    QDir().mkpath(program);
    TScopedEnv tmp("TMPDIR", QFile::encodeName(temp).constData());
    TScopedEnv programDir("QX_PROGRAM_DIR", QFile::encodeName(program).constData());

    TUTSetting setting;
    setting.TempPath = temp;
    setting.UserID = QStringLiteral("qxuser");
    setting.ThreadNUM = 1;
    setting.Servers.UpdateServer = server.BaseUrl();
    setting.Servers.DownloadServer = server.BaseUrl() + "/packages/";
    TSoftList softList;
    TFileList fileList;
    for (const QString& line :
         {QStringLiteral("1001\\2011/06/20\\1063\\本体更新\\1063\\\\ver1.04\\qxtool_1001.zip\\1.5"
                         "\\False\\1899/12/30 00:00:00\\2011/06/20 09:00:00\\2"),
          QStringLiteral("1000\\2011/03/01\\1063\\本体更新\\1063\\\\ver1.03\\qxtool_1000.zip\\1.5"
                         "\\False\\1899/12/30 00:00:00\\2011/03/01 09:00:00\\1")}) {
        auto entry = std::make_unique<TFileElement>();
        ASSERT_TRUE(entry->ParseText(line));
        fileList.Add(std::move(entry));
    }
    TUpdaterList list(&fileList, &softList, &setting);
    std::vector<TUpdaterState> ends;
    list.OnStateChange = [&](TUpdaterElement* w) {
        if (w->State() >= usFinished)
            ends.push_back(w->State());
    };
    bool complete = false;
    list.OnComplete = [&](TUpdaterList*) { complete = true; };

    ASSERT_TRUE(TAutoUpdate::StartUpdate(list));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!complete) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run hangs";
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }

    EXPECT_TRUE(FBoxes.empty());
    for (TUpdaterState state : ends)
        EXPECT_EQ(state, usFinished);
    const QString files = temp + "QXAutoUpdate/Files/";
    EXPECT_EQ(ReadAll(files + "qxtool/version.txt"), QByteArray("ver1.04\r\n"))
        << "1001 unpacked after 1000";
    EXPECT_EQ(ReadAll(files + "qxtool/doc/changes.txt"), QByteArray("ver1.04 changes\r\n"));
    EXPECT_FALSE(QFileInfo::exists(files + "qxtool_1001.zip")) << "the package file is removed";
    EXPECT_FALSE(QFileInfo::exists(program + "FileList.dat"));

    const QString exe = program + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString expected = "MUT_QXSUPPORTTOOL\r\n" + program + "\r\n" + exe + "\r\nini\r\n" +
                             program + "Setting.ini\r\nGlobal\r\nUpdateID\r\n1001\r\n";
    EXPECT_EQ(ReadAll(temp + "QXAutoUpdate/ctrl.dat"), Cp932::Encode(expected));
}

TEST_F(AutoUpdateTest, NothingPendingStartsNothing) {
    TScopedEnv tmp("TMPDIR", QFile::encodeName(FRoot.path()).constData());
    TUTSetting setting;
    setting.TempPath = FRoot.path() + "/";
    TSoftList softList;
    TFileList fileList;
    auto entry = std::make_unique<TFileElement>();
    entry->FID = 1001;
    entry->FApplied = true;
    fileList.Add(std::move(entry));
    TUpdaterList list(&fileList, &softList, &setting);
    EXPECT_FALSE(TAutoUpdate::StartUpdate(list));
    EXPECT_FALSE(list.Active());
    EXPECT_FALSE(QFileInfo::exists(FRoot.path() + "/QXAutoUpdate/ctrl.dat"));
}
