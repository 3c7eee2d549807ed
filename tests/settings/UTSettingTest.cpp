#include "common/Cp932.h"
#include "settings/UTSetting.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test runs with a program folder and a protection key of its own.
class SettingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString IniPath() const { return dir.filePath("Setting.ini"); }
    void WriteIni(const QByteArray& bytes) {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadIni() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    TScopedEnv programDir{"QX_PROGRAM_DIR", dir.path().toUtf8().constData()};
    TScopedEnv keyFile{"QX_KEY_FILE", dir.filePath("key").toUtf8().constData()};
};

TEST_F(SettingTest, NewObjectHasInitialValuesAndTempPath) {
    TUTSetting s;
    EXPECT_FALSE(s.LoadFromFile());
    EXPECT_EQ(s.ThreadNUM, 3);
    EXPECT_EQ(s.Width, 900);
    EXPECT_EQ(s.Height, 640);
    EXPECT_TRUE(s.FirstBoot);
    EXPECT_EQ(s.UpdateLevel, 0);
    EXPECT_FALSE(s.LoginOK);
    EXPECT_TRUE(s.TempPath.endsWith('/'));
}

TEST_F(SettingTest, SaveWritesElevenKeysInOrderWithBooleansAsDigits) {
    TUTSetting s;
    s.UserID = QString::fromUtf8("利用者");
    s.UserName = QString::fromUtf8("表ソ");
    s.Executed = true;
    s.SaveToFile();
    const QString text = Cp932::Decode(ReadIni());
    const QStringList keys = {"UpdateID=0", "UserID=" + s.UserID, "UserPW=", "Executed=1", "Width=900",
                              "Height=640", "FirstBoot=1", "UpdateLevel=0", "ThreadNUM=3",
                              "[UserInfo]", "MailAddress=", "UserName=" + s.UserName};
    qsizetype at = text.indexOf("[Global]");
    ASSERT_GE(at, 0);
    for (const QString& key : keys) {
        const qsizetype next = text.indexOf(key, at);
        EXPECT_GT(next, at) << key.toStdString();
        at = next;
    }
    EXPECT_FALSE(text.contains("LoginOK"));
    EXPECT_FALSE(text.contains("TempPath"));
    TUTSetting back;
    ASSERT_TRUE(back.LoadFromFile());
    EXPECT_EQ(back.UserName, s.UserName);
    EXPECT_TRUE(back.Executed);
}

struct ReadCase {
    const char* name;
    QByteArray ini;
    int threadNum, updateLevel;
    bool firstBoot;
    int width;
};

TEST_F(SettingTest, ReadDefaultsRangesAndJunk) {
    const std::vector<ReadCase> cases = {
        {"only a user id", "[Global]\r\nUserID=abc\r\n", 4, 0, true, 900},
        {"level 12 and zero threads", "[Global]\r\nUpdateLevel=12\r\nThreadNUM=0\r\n", 1, 0, true, 900},
        {"level 7 and twenty threads", "[Global]\r\nUpdateLevel=7\r\nThreadNUM=20\r\n", 20, 7, true, 900},
        {"first boot 2 is true", "[Global]\r\nFirstBoot=2\r\n", 4, 0, true, 900},
        {"first boot 0 is false", "[global]\r\nfirstboot=0\r\n", 4, 0, false, 900},
        {"words give defaults", "[Global]\r\nFirstBoot=abc\r\nWidth=wide\r\nThreadNUM=x\r\n", 4, 0, true, 900},
        {"negative level", "[Global]\r\nUpdateLevel=-3\r\nWidth=1024\r\n", 4, 0, true, 1024},
        {"junk lines", "garbage\r\n[Global]\r\nno equals sign\r\n=\r\nWidth=800\r\n", 4, 0, true, 800},
        {"binary", QByteArray("\x00\xFF\x81[Global\r\n\x01\x02=\x03\r\n[Global]\r\nWidth=700", 37), 4, 0, true, 700},
    };
    for (const ReadCase& c : cases) {
        WriteIni(c.ini);
        TUTSetting s;
        EXPECT_TRUE(s.LoadFromFile()) << c.name;
        EXPECT_EQ(s.ThreadNUM, c.threadNum) << c.name;
        EXPECT_EQ(s.UpdateLevel, c.updateLevel) << c.name;
        EXPECT_EQ(s.FirstBoot, c.firstBoot) << c.name;
        EXPECT_EQ(s.Width, c.width) << c.name;
    }
}

TEST_F(SettingTest, PasswordIsStoredProtectedAndPlainOneStillReads) {
    WriteIni("[Global]\r\nUserID=u\r\nUserPW=p&ss word\r\n");
    TUTSetting s;
    ASSERT_TRUE(s.LoadFromFile());
    EXPECT_EQ(s.UserPW, "p&ss word");
    s.SaveToFile();
    const QByteArray saved = ReadIni();
    EXPECT_FALSE(saved.contains("p&ss word"));
    EXPECT_TRUE(saved.contains("UserPW=QXDP1:"));
    TUTSetting back;
    ASSERT_TRUE(back.LoadFromFile());
    EXPECT_EQ(back.UserPW, "p&ss word");
}

TEST_F(SettingTest, UnknownEntriesAndServerAddressesSurviveASave) {
    WriteIni("; kept comment\r\n[Servers]\r\nUpdate=http://update.test\r\n[Global]\r\nCustom=1\r\n"
             "Width=1000\r\n[Other]\r\nx=y\r\n");
    TUTSetting s;
    ASSERT_TRUE(s.LoadFromFile());
    EXPECT_EQ(s.Servers.UpdateServer, "http://update.test");
    s.Width = 1200;
    s.SaveToFile();
    const QByteArray saved = ReadIni();
    for (const char* kept : {"; kept comment", "[Servers]\r\nUpdate=http://update.test", "Custom=1",
                             "[Other]\r\nx=y", "Width=1200"})
        EXPECT_TRUE(saved.contains(kept)) << kept;
    EXPECT_LT(saved.indexOf("[Servers]"), saved.indexOf("[Global]"));
}

TEST_F(SettingTest, SaveThatBreaksOffKeepsTheOldFile) {
    WriteIni("[Global]\r\nWidth=800\r\n");
    TUTSetting s;
    s.LoadFromFile();
    s.Width = 1;
    s.UserName = QString(200, u'x');
    {
        const TFileSizeLimit full(64);
        EXPECT_THROW(s.SaveToFile(), std::system_error);
    }
    EXPECT_EQ(ReadIni(), "[Global]\r\nWidth=800\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"Setting.ini"}));
}

TEST_F(SettingTest, SaveIntoMissingFolderFails) {
    TScopedEnv missing("QX_PROGRAM_DIR", dir.filePath("gone/").toUtf8().constData());
    TUTSetting s;
    EXPECT_THROW(s.SaveToFile(), std::system_error);
}

} // namespace
