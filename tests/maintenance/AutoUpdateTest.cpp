// The self-update hand-off: "ctrl.dat" and the self-update run against the reference server.

#include "maintenance/AutoUpdate.h"
#include "common/Cp932.h"
#include "common/UserMessage.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "support/RefServer.h"
#include "support/TlsFront.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include "support/ScopedEnv.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file, so a comparison
// with non-empty text also proves that the file exists.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Serves events until complete is set by the run's end; fails the test when the run hangs.
void WaitForTheRunsEnd(const bool& complete) {
    // The steady clock keeps the limit at 60 seconds of elapsed time even if the system clock is
    // set while the run is going on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!complete) {
        // A fatal assertion leaves just this function, not the test that called it. Callers
        // therefore assert complete again after the call, or they would go on to inspect a
        // half-finished run.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run hangs";
        // The run reports back through this thread's event loop, so events have to be served here
        // for complete to change. The 50 ms limit brings control back to look at the flag and the
        // deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

// Compared in two ways: as the whole text in the blocked-folder test, and as the expected
// beginning in the table of folder states. It has no %1 because this message does not name the
// folder.
const QString kCannotMake = QStringLiteral("テンポラリが作成できません。\r\nユーザー権限などのアク"
                                           "セス権限をお確かめの上、最初からやり直してください");

// The fixture gives each test a fresh folder and an empty message list, as googletest builds a new
// fixture object per test. Tests that loop over cases make a further folder for each case, so that
// one case's files cannot decide the next.
class AutoUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FRoot.isValid()); }
    // Records what the control folder's user has to be told (the window shows it in a box).
    TUserMessageEvent Record() {
        // The callback holds a pointer to the fixture, so whatever keeps it must not call it after
        // the test has ended. Messages are appended, which lets a test check how many there were
        // as well as their text.
        return [this](const TUserMessage& m) { FBoxes.push_back(m); };
    }
    // The tool's own update 1000 and 1001 run against the server at base.
    void CheckSelfUpdateRun(const QString& base);

    QTemporaryDir FRoot;
    // Grows over the whole test. A test that checks the count for each of several cases has to
    // clear it between them.
    std::vector<TUserMessage> FBoxes;
};

} // namespace

// The folder name ends in the effective user id, so for id 0 the result is
// /var/tmp/qx/qxsupporttool-0/. A TMPDIR with or without its own final slash must give the same
// path, without a doubled slash, and a newly constructed TAutoUpdate must already hold it. Only
// strings are compared; the test does not create the folder.
TEST_F(AutoUpdateTest, TempFolderIsTheUsersOwnEndingWithSlash) {
    const QString own = QStringLiteral("/var/tmp/qx/qxsupporttool-%1/").arg(::geteuid());
    for (const QByteArray& value : {QByteArray("/var/tmp/qx"), QByteArray("/var/tmp/qx/")}) {
        TScopedEnv tmp("TMPDIR", value.constData());
        EXPECT_EQ(TAutoUpdate::GetTempFolder(), own) << value.constData();
        EXPECT_EQ(TAutoUpdate().FTempPath, own);
    }
}

// Eight lines in code page 932, each ending with CR LF, replacing what was there.
TEST_F(AutoUpdateTest, ControlFileHoldsTheEightLines) {
    TAutoUpdate control;
    control.OnUserMessage = Record();
    // The path has to end with a slash, because names such as "QXAutoUpdate" are appended to it
    // directly.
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
    // The old content is far longer than the eight new lines. If the file were overwritten without
    // being cut, the remaining x bytes would follow the last line and the comparison would fail.
    old.write(QByteArray(4096, 'x'));
    old.close();

    // ClearControlFolder is not called first, so writing the file has to replace the old one by
    // itself.
    ASSERT_TRUE(control.WriteControlFile());
    const QString expected = QStringLiteral("MUT_QXSUPPORTTOOL\r\n/opt/クオリン/ツール/\r\n"
                                            "/opt/クオリン/ツール/qxsupporttool\r\nini\r\n"
                                            "/opt/クオリン/ツール/Setting.ini\r\nGlobal\r\n"
                                            "UpdateID\r\n22\r\n");
    // The bytes are compared, not decoded text, so the encoding of the Japanese paths, the CR LF
    // after the last line and the order of the eight values are all fixed by this check.
    EXPECT_EQ(ReadAll(FRoot.path() + "/QXAutoUpdate/ctrl.dat"), Cp932::Encode(expected));
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(AutoUpdateTest, FolderThatCannotBeCreatedIsReported) {
    // A regular file where a parent folder is needed makes creation fail for root too. Taking away
    // write permission would not stop root, and the test has to hold for both.
    QFile blocker(FRoot.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TAutoUpdate control;
    control.OnUserMessage = Record();
    control.FTempPath = FRoot.path() + "/blocker/temp/";
    EXPECT_FALSE(control.WriteControlFile());
    // Fatal, because the next lines index the first element and would read past the end of an
    // empty vector.
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, kCannotMake);
    EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("フォルダが作成できません"));
}

// The control folder and "ctrl.dat" in every state of the temporary folder: made with its
// missing parents; refused with the reason when someone else could have prepared it (nothing
// is written in it or through it); a file at its name only makes the folder impossible.
TEST_F(AutoUpdateTest, TempFolderInEachStateBeforeTheControlFile) {
    struct TCase {
        const char* Name;
        QString Temp; // below the case's root
        // Runs after the case's root and its "real" folder exist and before the control object is
        // used. It gets temp without the final slash, since a file or a link is to be created at
        // exactly that name.
        std::function<void(const QString& temp, const QString& real)> Make;
        QString Box; // empty: written; else the box's text starts with it (%1: the folder)
    };
    // The slash after %1 belongs to the message: the placeholder is filled with temp, which has
    // none, while the control object is given temp with the slash.
    const QString refused = QStringLiteral("一時フォルダ%1/");
    const std::vector<TCase> cases = {
        {"missing parents", "no/such/temp", [](const QString&, const QString&) {}, {}},
        {"a file of the user's own", "temp",
         [](const QString& temp, const QString&) {
             QFile file(temp);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         kCannotMake},
        {"link to a private folder", "temp",
         [](const QString& temp, const QString& real) { ASSERT_TRUE(QFile::link(real, temp)); },
         refused + QStringLiteral("がフォルダではないか、別の場所へのリンクです。")},
        {"open to others", "temp",
         [](const QString& temp, const QString&) {
             // The mode is set in a separate step so that the umask cannot narrow it. The result
             // is 0750: group access without write permission is already enough for the refusal.
             ASSERT_TRUE(QDir().mkdir(temp));
             ASSERT_TRUE(QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadGroup |
                                                         QFile::ExeGroup));
         },
         refused + QStringLiteral("には他のユーザーもアクセスできます。")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Three of the cases use the same name "temp", so each needs a root of its own.
        QTemporaryDir root;
        const QString temp = root.path() + '/' + c.Temp;
        const QString real = root.path() + "/real";
        // The link's target is itself a private folder of this user. Code that followed the link
        // and examined the target would find nothing to object to, so the case passes only if the
        // link itself is noticed.
        ASSERT_TRUE(QDir().mkdir(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        c.Make(temp, real);
        FBoxes.clear();
        TAutoUpdate control;
        control.OnUserMessage = Record();
        control.FTempPath = temp + '/';
        control.FUpdateID = QStringLiteral("22");
        // Both calls are made whatever the first returns. Each has to check the folder and report
        // for itself, which is why a refused case ends with two messages and not one.
        const bool cleared = control.ClearControlFolder();
        const bool written = control.WriteControlFile();
        // Checked in each case, but it matters most for the link: a write that went through it
        // would land here.
        EXPECT_TRUE(QDir(real).isEmpty());
        if (c.Box.isEmpty()) {
            EXPECT_TRUE(cleared);
            EXPECT_TRUE(written);
            EXPECT_TRUE(FBoxes.empty());
            // The CR LF in front of 22 makes sure that the last line is exactly the update number
            // and not a longer one ending in 22.
            EXPECT_TRUE(ReadAll(temp + "/QXAutoUpdate/ctrl.dat").endsWith("\r\n22\r\n"));
            QString made = root.path();
            // For "no/such/temp" the loop visits no, no/such, no/such/temp and
            // no/such/temp/QXAutoUpdate below the root, so the parents made on the way are held to
            // the same rules as the last folder.
            const QStringList parts = c.Temp.split('/') << QStringLiteral("QXAutoUpdate");
            for (const QString& part : parts) {
                made += '/' + part;
                struct stat st {};
                // lstat does not follow links, so a link to a folder would fail the S_ISDIR check
                // below.
                EXPECT_EQ(::lstat(QFile::encodeName(made).constData(), &st), 0)
                    << made.toStdString();
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << made.toStdString();
                EXPECT_EQ(st.st_mode & 0777, 0700u) << made.toStdString();
                EXPECT_EQ(st.st_uid, ::geteuid());
            }
            continue;
        }
        EXPECT_FALSE(cleared);
        EXPECT_FALSE(written);
        ASSERT_EQ(FBoxes.size(), 2u);
        for (const TUserMessage& box : FBoxes) {
            // Only a text with %1 goes through arg(), because Qt prints a warning when there is no
            // placeholder to fill. The comparison stops at the beginning of the message, so the
            // advice that follows it may vary.
            EXPECT_TRUE(
                box.Text.startsWith(c.Box.contains(QStringLiteral("%1")) ? c.Box.arg(temp) : c.Box))
                << box.Text.toStdString();
            EXPECT_EQ(box.Caption, QStringLiteral("フォルダが作成できません"));
        }
        EXPECT_FALSE(QFileInfo::exists(temp + "/QXAutoUpdate"));
    }
}

// Needs root to give a folder away; CI runs as root.
TEST_F(AutoUpdateTest, TempFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the temporary folder to another user";
    const QString temp = FRoot.path() + "/temp";
    ASSERT_TRUE(QDir().mkdir(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The mode stays 0700, so ownership is the one thing wrong with the folder. Root could still
    // write into it, so the refusal has to come from looking at the owner and not from a failed
    // write.
    ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), 65534, 65534), 0);
    TAutoUpdate control;
    control.OnUserMessage = Record();
    control.FTempPath = temp + '/';
    EXPECT_FALSE(control.ClearControlFolder());
    EXPECT_FALSE(control.WriteControlFile());
    ASSERT_EQ(FBoxes.size(), 2u);
    for (const TUserMessage& box : FBoxes)
        EXPECT_EQ(box.Text, QStringLiteral("一時フォルダ%1/は別のユーザーのものです。\r\n"
                                           "安全のため使用できません。"
                                           "管理者に削除を依頼してから、最初からやり直してください")
                                .arg(temp));
    EXPECT_FALSE(QFileInfo::exists(temp + "/QXAutoUpdate"));
}

// The tool's own packages are unpacked into QXAutoUpdate/Files/ and left there; "ctrl.dat"
// names the highest update number; nothing is copied or recorded. What an earlier run left in
// QXAutoUpdate/ is gone before the packages arrive, so the self-updater never takes it along,
// and a link in place of "ctrl.dat" is replaced, not written through.
void AutoUpdateTest::CheckSelfUpdateRun(const QString& base) {
    const QString program = FRoot.path() + "/program/";
    QDir().mkpath(program);
    // Both variables have to be set before the settings object is constructed, as its TempPath is
    // compared with GetTempFolder() right after.
    TScopedEnv tmp("TMPDIR", QFile::encodeName(FRoot.path()).constData());
    TScopedEnv programDir("QX_PROGRAM_DIR", QFile::encodeName(program).constData());

    TUTSetting setting;
    const QString temp = setting.TempPath;
    ASSERT_EQ(temp, TAutoUpdate::GetTempFolder());
    ASSERT_TRUE(QDir().mkpath(temp + "QXAutoUpdate/Files/qxtool"));
    // mkpath leaves the mode to the umask, and a folder open to others is refused. It is narrowed
    // to 0700 here so that the run can start.
    ASSERT_TRUE(
        QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    {
        // The inner block closes the file, so its content is on disk before the run begins.
        QFile stale(temp + "QXAutoUpdate/Files/qxtool/stale.dll");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left by an earlier run");
    }
    {
        QFile victim(FRoot.path() + "/victim.txt");
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("victim");
    }
    ASSERT_TRUE(QFile::link(FRoot.path() + "/victim.txt", temp + "QXAutoUpdate/ctrl.dat"));
    setting.UserID = QStringLiteral("qxuser");
    setting.ThreadNUM = 1;
    setting.Servers.UpdateServer = base;
    setting.Servers.DownloadServer = base + "/packages/";
    TSoftList softList;
    TFileList fileList;
    // The entries are added newest first. Both packages carry version.txt, so finding ver1.04 at
    // the end shows that unpacking goes by update number and not by the order in the list.
    for (const QString& line :
         {QStringLiteral("1001\\2011/06/20\\1063\\本体更新\\1063\\\\ver1.04\\qxtool_1001.zip\\1.5"
                         "\\False\\1899/12/30 00:00:00\\2011/06/20 09:00:00\\2"),
          QStringLiteral("1000\\2011/03/01\\1063\\本体更新\\1063\\\\ver1.03\\qxtool_1000.zip\\1.5"
                         "\\False\\1899/12/30 00:00:00\\2011/03/01 09:00:00\\1")}) {
        auto entry = std::make_unique<TFileElement>();
        ASSERT_TRUE(entry->ParseText(line));
        fileList.Add(std::move(entry));
    }
    TUpdaterList list(&fileList, &softList, &setting, program);
    std::vector<TUpdaterState> ends;
    list.OnStateChange = [&](TUpdaterElement* w) {
        // The end states, failure included, compare as usFinished or higher; lower values are
        // steps on the way and are not recorded.
        if (w->State() >= usFinished)
            ends.push_back(w->State());
    };
    bool complete = false;
    list.OnComplete = [&](TUpdaterList*) { complete = true; };

    // A true result says only that the run has started. The outcome arrives later through the
    // callbacks, so they have to be in place before this call.
    ASSERT_TRUE(TAutoUpdate::StartUpdate(list, Record()));
    WaitForTheRunsEnd(complete);
    ASSERT_TRUE(complete);

    EXPECT_TRUE(FBoxes.empty());
    for (TUpdaterState state : ends)
        EXPECT_EQ(state, usFinished);
    const QString files = temp + "QXAutoUpdate/Files/";
    EXPECT_EQ(ReadAll(files + "qxtool/version.txt"), QByteArray("ver1.04\r\n"))
        << "1001 unpacked after 1000";
    EXPECT_EQ(ReadAll(files + "qxtool/doc/changes.txt"), QByteArray("ver1.04 changes\r\n"));
    EXPECT_FALSE(QFileInfo::exists(files + "qxtool_1001.zip")) << "the package file is removed";
    EXPECT_FALSE(QFileInfo::exists(files + "qxtool/stale.dll")) << "left over from an earlier run";
    EXPECT_FALSE(QFileInfo::exists(program + "FileList.dat"));
    // This and the next check belong together: the link's target is unchanged, and "ctrl.dat" is
    // no longer a link.
    EXPECT_EQ(ReadAll(FRoot.path() + "/victim.txt"), QByteArray("victim"));
    EXPECT_FALSE(QFileInfo(temp + "QXAutoUpdate/ctrl.dat").isSymLink());

    // The running program and its folder are replaced; the settings file stays in the data
    // folder, here not the program's.
    const QString exe = QCoreApplication::applicationFilePath();
    // The running program is the test executable, so its path and folder are expected in lines two
    // and three. The last line is 1001, the higher of the two numbers in the list.
    const QString expected = "MUT_QXSUPPORTTOOL\r\n" + QCoreApplication::applicationDirPath() +
                             "/\r\n" + exe + "\r\nini\r\n" + program +
                             "Setting.ini\r\nGlobal\r\nUpdateID\r\n1001\r\n";
    EXPECT_EQ(ReadAll(temp + "QXAutoUpdate/ctrl.dat"), Cp932::Encode(expected));
}

TEST_F(AutoUpdateTest, SelfUpdateRunLeavesFilesAndControlFile) {
    RefServer server;
    CheckSelfUpdateRun(server.BaseUrl());
}

// The same over https, through the TLS front with its CA trusted.
TEST_F(AutoUpdateTest, SelfUpdateRunOverHttps) {
    RefServer server;
    // The front is built on the server and the CA file comes from the front. Locals are destroyed
    // in reverse order, so the server outlives the front that uses it.
    TTlsFront front(server);
    const TScopedCaFile ca(front.CaFile());
    CheckSelfUpdateRun(front.BaseUrl());
}

// With the package key set, the tool's own packages are bound to their entries as the products'
// are: 1000, validly signed, served as 1001 is refused before it is unpacked, so "Files/" never
// holds an older version under the newer number.
TEST_F(AutoUpdateTest, OwnPackageOfAnotherNumberIsRefused) {
    struct TCase {
        const char* Name;
        const char* Served;  // the sample package served at qxtool_1001.zip with its signature
        const char* Version; // qxtool/version.txt afterwards; null: refused
    };
    const TCase cases[] = {
        {"its own package", "qxtool_1001.zip", "ver1.04\r\n"},
        {"1000 served as 1001", "qxtool_1000.zip", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir root;
        // A new server for each case, because the case replaces the files it serves.
        RefServer server;
        const QString program = root.path() + "/program/";
        QDir().mkpath(program);
        TScopedEnv tmp("TMPDIR", QFile::encodeName(root.path()).constData());
        TScopedEnv programDir("QX_PROGRAM_DIR", QFile::encodeName(program).constData());
        const QString samples = QStringLiteral(QX_SERVER_DIR "/sample/packages/");
        // The package and its signature are replaced as a pair. In the second case the signature
        // therefore still matches the bytes, and the refusal can rest only on the file name and
        // number that were signed.
        for (const QString& suffix : {QString(), QStringLiteral(".minisig")})
            server.WriteBytes("packages/qxtool_1001.zip" + suffix,
                              ReadAll(samples + c.Served + suffix));

        TUTSetting setting;
        ASSERT_TRUE(QDir().mkpath(setting.TempPath));
        ASSERT_TRUE(QFile::setPermissions(setting.TempPath,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        setting.UserID = QStringLiteral("qxuser");
        setting.ThreadNUM = 1;
        setting.Servers.UpdateServer = server.BaseUrl();
        setting.Servers.DownloadServer = server.BaseUrl() + "/packages/";
        // Setting the key brings the signature check into play. The entry below asks for number
        // 1001 in both cases; only the served files differ.
        setting.Servers.PackageKey = RefServer::TestPackageKey();
        TSoftList softList;
        TFileList fileList;
        auto entry = std::make_unique<TFileElement>();
        ASSERT_TRUE(entry->ParseText(
            QStringLiteral("1001\\2011/06/20\\1063\\本体更新\\1063\\\\ver1.04\\qxtool_1001.zip"
                           "\\1.5\\False\\1899/12/30 00:00:00\\2011/06/20 09:00:00\\2")));
        fileList.Add(std::move(entry));
        TUpdaterList list(&fileList, &softList, &setting, program);
        std::vector<TUpdaterState> ends;
        QString message;
        list.OnStateChange = [&](TUpdaterElement* w) {
            if (w->State() >= usFinished)
                ends.push_back(w->State());
            // The text is taken at the moment the element reports its error, so it is still at
            // hand after the run.
            if (w->State() == usError)
                message = w->Message();
        };
        bool complete = false;
        list.OnComplete = [&](TUpdaterList*) { complete = true; };
        ASSERT_TRUE(TAutoUpdate::StartUpdate(list, Record()));
        WaitForTheRunsEnd(complete);
        ASSERT_TRUE(complete);

        const QString files = setting.TempPath + "QXAutoUpdate/Files/";
        if (c.Version) {
            // Without this check the loop below would pass when no end state had been reported at
            // all.
            ASSERT_FALSE(ends.empty());
            for (TUpdaterState state : ends)
                EXPECT_EQ(state, usFinished);
            EXPECT_EQ(ReadAll(files + "qxtool/version.txt"), QByteArray(c.Version));
            continue;
        }
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back(), usError);
        // The message has to show both sides: what the entry requires (id:1001) and what the
        // signature holds (id:1000), in that order.
        EXPECT_TRUE(message.contains(
            QStringLiteral("この更新の署名に必要な内容：file:qxtool_1001.zip id:1001 product:1063"
                           "\r\n届いた署名の内容：file:qxtool_1000.zip id:1000 product:1063\r\n")))
            << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(files + "qxtool")) << "nothing of 1000 unpacked";
        // The refused package file is removed as well, so a later step cannot pick it up from
        // "Files/".
        EXPECT_FALSE(QFileInfo::exists(files + "qxtool_1001.zip"));
    }
}

TEST_F(AutoUpdateTest, NothingPendingStartsNothing) {
    TScopedEnv tmp("TMPDIR", QFile::encodeName(FRoot.path()).constData());
    TUTSetting setting;
    TSoftList softList;
    TFileList fileList;
    auto entry = std::make_unique<TFileElement>();
    entry->FID = 1001;
    // The single entry counts as already applied, which leaves the run with nothing to do.
    entry->FApplied = true;
    fileList.Add(std::move(entry));
    TUpdaterList list(&fileList, &softList, &setting, FRoot.path());
    EXPECT_FALSE(TAutoUpdate::StartUpdate(list, Record()));
    EXPECT_FALSE(list.Active());
    // The folder must not even be created: StartUpdate returns before it touches the control
    // folder.
    EXPECT_FALSE(QFileInfo::exists(TAutoUpdate::GetTempFolder() + "QXAutoUpdate"));
}

// A package key that no package could pass refuses the tool's own update before anything is
// built, fetched or cleared, and says why.
TEST_F(AutoUpdateTest, BrokenPackageKeyStartsNothing) {
    TScopedEnv tmp("TMPDIR", QFile::encodeName(FRoot.path()).constData());
    TUTSetting setting;
    setting.Servers.PackageKey = QStringLiteral("RWQnot-a-key");
    TSoftList softList;
    TFileList fileList;
    auto entry = std::make_unique<TFileElement>();
    // FApplied is not set here, unlike in the test before, so the key is what stops the run.
    entry->FID = 1001;
    entry->FFileName = QStringLiteral("qxtool_1001.zip");
    fileList.Add(std::move(entry));
    TUpdaterList list(&fileList, &softList, &setting, FRoot.path());
    EXPECT_FALSE(TAutoUpdate::StartUpdate(list, Record()));
    EXPECT_FALSE(list.Active());
    // No updater element has been made for the waiting entry, which shows that the key is checked
    // before the list is filled.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(TAutoUpdate::GetTempFolder() + "QXAutoUpdate"));
    // A broken key has to be reported, and just once. The false result alone could not be told
    // from having nothing to update.
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(
        FBoxes[0].Text,
        QStringLiteral("署名確認用の公開鍵（Setting.ini [Servers] PackageKey）が正しくありません"));
}
