/*
 * Checks how TUTSetting reads Setting.ini and writes it back, including damaged input, a password
 * that cannot be protected and saves that fail. QX_PROGRAM_DIR and QX_KEY_FILE direct each test to
 * a temporary folder. The usual path is to write an ini as raw bytes, load it, change a field,
 * save, and then look at both the raw file and a second object loaded from it: the bytes show what
 * is stored, the object shows that it reads back. The damaged key test makes a new folder for each
 * case and has a helper thread free a read that would otherwise hang.
 */
#include "settings/UTSetting.h"
#include "common/Cp932.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test runs with a program folder and a protection key of its own.
class SettingTest : public ::testing::Test {
protected:
    // The members are already built when this runs, so a folder that could not be made is caught
    // here, before the test body loads or saves anything.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString IniPath() const { return dir.filePath("Setting.ini"); }
    void WriteIni(const QByteArray& bytes) {
        // Leaving the function closes the file, so the bytes are written out before the caller
        // loads them.
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives an empty array, so a missing ini looks the same as an
    // empty one.
    QByteArray ReadIni() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The order of these members matters: the folder must exist before the two variables take
    // their values from its path, and they are destroyed before it is.
    QTemporaryDir dir;
    TScopedEnv programDir{"QX_PROGRAM_DIR", dir.path().toUtf8().constData()};
    TScopedEnv keyFile{"QX_KEY_FILE", dir.filePath("key").toUtf8().constData()};
};

TEST_F(SettingTest, NewObjectHasInitialValuesAndTempPath) {
    TUTSetting s;
    EXPECT_FALSE(s.LoadFromFile());
    // Without a file the initial value 3 stays. A file that exists but lacks the entry gives 4, as
    // the read cases below show.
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
    // Eleven keys and the heading of the second section, which has to stand between ThreadNUM and
    // MailAddress.
    const QStringList keys = {
        "UpdateID=0",  "UserID=" + s.UserID, "UserPW=",      "Executed=1",
        "Width=900",   "Height=640",         "FirstBoot=1",  "UpdateLevel=0",
        "ThreadNUM=3", "[UserInfo]",         "MailAddress=", "UserName=" + s.UserName};
    qsizetype at = text.indexOf("[Global]");
    ASSERT_GE(at, 0);
    for (const QString& key : keys) {
        // Each search starts where the previous key was found, so a key that is missing or comes
        // too early gives a position that is not greater and fails.
        const qsizetype next = text.indexOf(key, at);
        EXPECT_GT(next, at) << key.toStdString();
        at = next;
    }
    // These two belong to the running program and must not reach the file.
    EXPECT_FALSE(text.contains("LoginOK"));
    EXPECT_FALSE(text.contains("TempPath"));
    TUTSetting back;
    ASSERT_TRUE(back.LoadFromFile());
    EXPECT_EQ(back.UserName, s.UserName);
    EXPECT_TRUE(back.Executed);
}

// A row holds the file as raw bytes and the fields expected from it. Fields the row does not
// mention still carry their defaults, so a bad line that disturbs another entry shows up.
struct ReadCase {
    const char* name;
    QByteArray ini;
    int threadNum, updateLevel;
    bool firstBoot;
    int width;
};

TEST_F(SettingTest, ReadDefaultsRangesAndJunk) {
    // A thread count that is absent or no number gives 4, and 0 is raised to 1, while 20 is kept.
    // Update levels 12 and -3 both become 0, but 7 is kept. Section and key names match in either
    // case. The binary row states its length of 37 because it begins with a zero byte, at which a
    // plain string would end.
    const std::vector<ReadCase> cases = {
        {"only a user id", "[Global]\r\nUserID=abc\r\n", 4, 0, true, 900},
        {"level 12 and zero threads", "[Global]\r\nUpdateLevel=12\r\nThreadNUM=0\r\n", 1, 0, true,
         900},
        {"level 7 and twenty threads", "[Global]\r\nUpdateLevel=7\r\nThreadNUM=20\r\n", 20, 7, true,
         900},
        {"first boot 2 is true", "[Global]\r\nFirstBoot=2\r\n", 4, 0, true, 900},
        {"first boot 0 is false", "[global]\r\nfirstboot=0\r\n", 4, 0, false, 900},
        {"words give defaults", "[Global]\r\nFirstBoot=abc\r\nWidth=wide\r\nThreadNUM=x\r\n", 4, 0,
         true, 900},
        {"negative level", "[Global]\r\nUpdateLevel=-3\r\nWidth=1024\r\n", 4, 0, true, 1024},
        {"junk lines", "garbage\r\n[Global]\r\nno equals sign\r\n=\r\nWidth=800\r\n", 4, 0, true,
         800},
        {"binary", QByteArray("\x00\xFF\x81[Global\r\n\x01\x02=\x03\r\n[Global]\r\nWidth=700", 37),
         4, 0, true, 700},
    };
    for (const ReadCase& c : cases) {
        WriteIni(c.ini);
        TUTSetting s;
        // Junk does not make the load fail: the result says that there was a file, not that its
        // lines made sense.
        EXPECT_TRUE(s.LoadFromFile()) << c.name;
        EXPECT_EQ(s.ThreadNUM, c.threadNum) << c.name;
        EXPECT_EQ(s.UpdateLevel, c.updateLevel) << c.name;
        EXPECT_EQ(s.FirstBoot, c.firstBoot) << c.name;
        EXPECT_EQ(s.Width, c.width) << c.name;
    }
}

TEST_F(SettingTest, PasswordIsStoredProtectedAndPlainOneStillReads) {
    // A stored value without the QXDP1: mark is taken as the password itself; the next save
    // replaces it with the protected form.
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

// Keeps opening a pipe for writing once a while has passed, so that a reader blocked on it
// goes on; Stop tells whether that was needed.
class TPipeRelease {
public:
    explicit TPipeRelease(const QString& path)
        : FPath(QFile::encodeName(path)), FThread([this] { Run(); }) {}
    ~TPipeRelease() { Stop(); }
    // Called by the test and again by the destructor, hence the joinable check. The result is read
    // after the join, when the thread can no longer change it.
    bool Stop() {
        FDone = true;
        if (FThread.joinable())
            FThread.join();
        return FNeeded;
    }

private:
    void Run() {
        // 300 waits of 10 ms give the reader about three seconds. After that FNeeded is set,
        // whether or not a reader is waiting. Looking at FDone in each round lets Stop return
        // quickly.
        for (int i = 0; i < 300 && !FDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!FDone) {
            FNeeded = true;
            // With O_NONBLOCK the open fails at once when nobody is reading, instead of blocking
            // this thread as well. A waiting reader is let through by the open and gets end of
            // file from the close. Nothing is created or truncated, so the other kinds of key file
            // stay as they are.
            const int writer = ::open(FPath.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    const QByteArray FPath;
    std::atomic<bool> FDone{false};
    std::atomic<bool> FNeeded{false};
    // Declared last because members are built in this order: the thread starts in the constructor
    // and uses the path and both flags straight away.
    std::thread FThread;
};

// A key file that is damaged or cannot be read: the save still writes every other key, the
// stored password stays as the file held it, whether or not the password changed, the message
// names the key file, and no new key is made in the damaged one's place.
TEST(SettingKeyFile, DamagedKeyCostsOnlyThePassword) {
    struct TCase {
        const char* Name;
        std::function<void(const QString& key)> Damage;
    };
    // Returns a damage step for one content. The bytes are captured by value because the step runs
    // long after this call has ended.
    const auto replace = [](const QByteArray& bytes) {
        return [bytes](const QString& key) {
            QFile f(key);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
    };
    const std::vector<TCase> cases = {
        {"empty file", replace(QByteArray())},
        {"too short", replace("short")},
        {"one byte too long", replace(QByteArray(33, 'k'))},
        {"folder in its place",
         [](const QString& key) {
             ASSERT_TRUE(QFile::remove(key));
             ASSERT_TRUE(QDir().mkdir(key));
         }},
        {"link to nowhere",
         [](const QString& key) {
             ASSERT_TRUE(QFile::remove(key));
             // The target would lie in the same folder, so a save that wrote through the link
             // would create "key.gone" and fail the listing at the end.
             ASSERT_TRUE(QFile::link(key + ".gone", key));
         }},
        {"pipe in its place",
         [](const QString& key) {
             ASSERT_TRUE(QFile::remove(key));
             ASSERT_EQ(::mkfifo(QFile::encodeName(key).constData(), 0600), 0);
         }},
    };
    for (const TCase& c : cases) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (changed ? ", new password" : ", same password"));
            QTemporaryDir dir;
            // The config folder does not exist yet; the first save makes it together with the key.
            const QString key = dir.filePath("config/key");
            TScopedEnv programDir("QX_PROGRAM_DIR", QFile::encodeName(dir.path()).constData());
            TScopedEnv keyFile("QX_KEY_FILE", QFile::encodeName(key).constData());
            {
                TUTSetting first;
                first.UserID = "u";
                first.UserPW = "secret";
                ASSERT_TRUE(first.SaveToFile());
            }
            // Takes the line as raw bytes, so the later comparison notices any change to the
            // stored form. Without such a line it returns an empty array, which fails the check on
            // the prefix.
            const auto passwordLine = [&] {
                QFile f(dir.filePath("Setting.ini"));
                EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (line.startsWith("UserPW="))
                        return line;
                return QByteArray();
            };
            const QByteArray stored = passwordLine();
            ASSERT_TRUE(stored.startsWith("UserPW=QXDP1:"));
            c.Damage(key);
            const QFileInfo damaged(key);
            // QDir::System is needed to list a pipe or a dangling link. The listing is taken after
            // the damage, so whatever is new later came from the load or the save.
            const QStringList beside = QDir(dir.filePath("config"))
                                           .entryList(QDir::System | QDir::AllEntries |
                                                      QDir::Hidden | QDir::NoDotAndDotDot);

            // A pipe blocks a plain open until someone writes to it.
            TPipeRelease release(key);
            TUTSetting s;
            ASSERT_TRUE(s.LoadFromFile());
            s.Width = 1234;
            s.UserName = QString::fromUtf8("利用者");
            if (changed)
                s.UserPW = "another secret";
            // Starts as true so that a save that throws also fails the check for false.
            bool saved = true;
            // A password that cannot be protected is reported by the result and Message, whereas a
            // file that cannot be written throws, as the last two tests show.
            EXPECT_NO_THROW(saved = s.SaveToFile());
            EXPECT_FALSE(saved);
            EXPECT_TRUE(s.Message.contains(key)) << s.Message.toStdString();
            EXPECT_TRUE(s.Message.contains(QString::fromUtf8("パスワードを保存できませんでした")));
            EXPECT_EQ(passwordLine(), stored);
            TUTSetting back;
            ASSERT_TRUE(back.LoadFromFile());
            EXPECT_EQ(back.Width, 1234);
            EXPECT_EQ(back.UserName, QString::fromUtf8("利用者"));
            EXPECT_EQ(back.UserID, "u");
            // Asked only after the save and the second load, so the answer covers all of these
            // reads of the key.
            EXPECT_FALSE(release.Stop()) << "reading the key file waited on it";

            const QFileInfo after(key);
            EXPECT_EQ(after.isSymLink(), damaged.isSymLink());
            EXPECT_EQ(after.isDir(), damaged.isDir());
            EXPECT_EQ(after.size(), damaged.size());
            EXPECT_EQ(QDir(dir.filePath("config"))
                          .entryList(QDir::System | QDir::AllEntries | QDir::Hidden |
                                     QDir::NoDotAndDotDot),
                      beside)
                << "no new key beside the damaged one";
        }
    }
}

TEST_F(SettingTest, UnknownEntriesAndServerAddressesSurviveASave) {
    EXPECT_EQ(TUTSetting().Servers.PackageKey, QString()) << "built without a package key";
    WriteIni("; kept comment\r\n[Servers]\r\nUpdate=http://update.test\r\nPackageKey=RWQkey\r\n"
             "[Global]\r\nCustom=1\r\nWidth=1000\r\n[Other]\r\nx=y\r\n");
    TUTSetting s;
    ASSERT_TRUE(s.LoadFromFile());
    EXPECT_EQ(s.Servers.UpdateServer, "http://update.test");
    EXPECT_EQ(s.Servers.PackageKey, "RWQkey");
    s.Width = 1200;
    s.SaveToFile();
    const QByteArray saved = ReadIni();
    // The [Servers] lines are compared as one run, so an entry inserted between them would fail as
    // well as one lost.
    for (const char* kept :
         {"; kept comment", "[Servers]\r\nUpdate=http://update.test\r\nPackageKey=RWQkey",
          "Custom=1", "[Other]\r\nx=y", "Width=1200"})
        EXPECT_TRUE(saved.contains(kept)) << kept;
    EXPECT_LT(saved.indexOf("[Servers]"), saved.indexOf("[Global]"));
}

// A blank value keeps what the build gave: a quoted blank, which the reader's trimming leaves,
// must not turn a compiled-in package key off (nor empty an address).
TEST_F(SettingTest, BlankServerValuesKeepTheBuildDefaults) {
    const QString compiled = QStringLiteral("RWcompiled"); // stands for QX_PACKAGE_PUBLIC_KEY
    const QString address = QStringLiteral("http://update.build");
    // Quotes carry blanks past the first trimming, so the value must be trimmed again once they
    // are off: the quoted " RWother " gives "RWother", and a quoted blank becomes empty and leaves
    // the default.
    const struct {
        const char* Lines;
        QString Key;
        QString Update;
    } cases[] = {
        {"", compiled, address},
        {"PackageKey=\r\nUpdate=\r\n", compiled, address},
        {"PackageKey=\" \"\r\nUpdate=\" \"\r\n", compiled, address},
        {"PackageKey=' \t '\r\n", compiled, address},
        {"PackageKey=\"\"\r\n", compiled, address},
        {"PackageKey=\"\x81\x40\"\r\n", compiled, address}, // an ideographic blank
        {"PackageKey=\" RWother \"\r\nUpdate=\" http://u.test \"\r\n", "RWother", "http://u.test"},
        {"PackageKey=RWother\r\n", "RWother", address},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lines);
        WriteIni(QByteArray("[Servers]\r\n") + c.Lines);
        TUTSetting s;
        // Set before the load, these play the part of built-in values, which the load may replace
        // only with something that is not blank.
        s.Servers.PackageKey = compiled;
        s.Servers.UpdateServer = address;
        s.LoadFromFile();
        EXPECT_EQ(s.Servers.PackageKey.toStdString(), c.Key.toStdString());
        EXPECT_EQ(s.Servers.UpdateServer.toStdString(), c.Update.toStdString());
    }
}

TEST_F(SettingTest, SaveThatBreaksOffKeepsTheOldFile) {
    WriteIni("[Global]\r\nWidth=800\r\n");
    TUTSetting s;
    s.LoadFromFile();
    s.Width = 1;
    // 200 characters take the new content well past the limit of 64 set below, so the write must
    // break off.
    s.UserName = QString(200, u'x');
    {
        const TFileSizeLimit full(64);
        EXPECT_THROW(s.SaveToFile(), std::system_error);
    }
    // The limit has ended with its block. The old content must be whole, and no partly written
    // file may be listed beside it.
    EXPECT_EQ(ReadIni(), "[Global]\r\nWidth=800\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"Setting.ini"}));
}

TEST_F(SettingTest, SaveIntoMissingFolderFails) {
    // Replaces the fixture's folder with one that does not exist. The save has to throw and not
    // create it.
    TScopedEnv missing("QX_PROGRAM_DIR", dir.filePath("gone/").toUtf8().constData());
    TUTSetting s;
    EXPECT_THROW(s.SaveToFile(), std::system_error);
}

} // namespace
