// The built tool run as a process with --check and --update, as an administrator's script runs
// it: no display (DISPLAY and QT_QPA_PLATFORM unset, so a window would fail to start), against
// the reference server, and through tinyproxy with Basic authentication.
#include "app/CommandLine.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "common/InetAccess.h"
#include "inventory/SoftList.h"
#include "platform/NamedMutex.h"
#include "support/FileBytes.h"
#include "support/RefServer.h"
#include "support/ScopedEnv.h"
#include "support/TinyProxy.h"
#include "support/TlsFront.h"
#include "update/FileList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace CommandLine;

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

std::string S(const QString& text) {
    return text.toStdString();
}

struct TRunResult {
    int Code = -1;
    QString Out;
    QString Err;
};

// A sandbox of the tool's own: program folder, key file, registry store, temporary and runtime
// folders, the reference server with the sample data.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"program", "tmp", "run"})
            ASSERT_TRUE(QDir().mkpath(root.filePath(folder)));
        QFile::setPermissions(root.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(root.filePath("registry.ini"), {});
    }

    QString Program() const { return root.filePath("program") + u'/'; }

    QString InstallProduct(const QString& name) {
        const QString folder = root.filePath("install/" + name) + u'/';
        WriteFile(folder + name + QStringLiteral(".exe"), "MZ");
        QFile registry(root.filePath("registry.ini"));
        registry.open(QIODevice::Append);
        registry.write(Cp932::Encode(
            QStringLiteral("[SOFTWARE\\Quorin\\%1]\r\nPATH=%2\r\n").arg(name, folder)));
        return folder;
    }
    // Korven9 with a symbol updater that succeeds (or none: its symbol package fails), and
    // Lintra: the sample offers 101, 102, 103 (symbols, LHA) and 201 (LHA).
    QString InstallKorvenAndLintra(bool symbolUpdater) {
        const QString korven = InstallProduct(QStringLiteral("Korven9"));
        InstallProduct(QStringLiteral("Lintra"));
        if (symbolUpdater) {
            WriteFile(korven + QStringLiteral("bdb_update.exe"), "#!/bin/sh\nexit 0\n");
            QFile::setPermissions(korven + QStringLiteral("bdb_update.exe"),
                                  QFile::ReadOwner | QFile::ExeOwner);
        }
        return korven;
    }

    void WriteSettings(const QStringList& global, const QString& base = {},
                       const QString& download = {}, const QStringList& proxy = {},
                       const QString& update = {}, const QStringList& servers = {}) {
        const QString server = base.isEmpty() ? server_.BaseUrl() : base;
        QString text = QStringLiteral("[Servers]\r\nAccount=%1\r\nUpdate=%3\r\nDownload=%2\r\n"
                                      "SupportPages=%1\r\n")
                           .arg(server, download.isEmpty() ? server + "/packages/" : download,
                                update.isEmpty() ? server : update);
        for (const QString& line : servers)
            text += line + QStringLiteral("\r\n");
        text += QStringLiteral("[Global]\r\n");
        text += global.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        if (!proxy.isEmpty())
            text += QStringLiteral("[Proxy]\r\n") + proxy.join(QStringLiteral("\r\n")) +
                    QStringLiteral("\r\n");
        WriteFile(Program() + QStringLiteral("Setting.ini"), Cp932::Encode(text));
    }
    void WriteAccount(const QStringList& more = {}) {
        WriteSettings(QStringList{"UserID=qxuser", "UserPW=qxpass"} + more);
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "http_proxy",
              "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.remove(QString::fromLatin1(name));
        env.insert("QX_PROGRAM_DIR", Program());
        env.insert("QX_KEY_FILE", root.filePath("datakey"));
        env.insert("QX_REGISTRY", root.filePath("registry.ini"));
        env.insert("TMPDIR", root.filePath("tmp"));
        env.insert("XDG_RUNTIME_DIR", root.filePath("run"));
        return env;
    }

    void Start(QProcess& tool, const QStringList& args) const {
        tool.setProcessEnvironment(Environment());
        tool.start(QStringLiteral(QX_TOOL_EXE), args);
        ASSERT_TRUE(tool.waitForStarted(10000));
    }
    static TRunResult Finish(QProcess& tool, int ms) {
        TRunResult result;
        if (!tool.waitForFinished(ms)) {
            tool.kill();
            tool.waitForFinished(5000);
            ADD_FAILURE() << "the tool did not end within " << ms << " ms";
        }
        result.Code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        result.Out = QString::fromUtf8(tool.readAllStandardOutput());
        result.Err = QString::fromLocal8Bit(tool.readAllStandardError());
        return result;
    }
    TRunResult Run(const QStringList& args, int ms = 60000) const {
        QProcess tool;
        Start(tool, args);
        return Finish(tool, ms);
    }
    // Reads stderr as it comes until it holds the text.
    static bool WaitForErr(QProcess& tool, QString& err, const QString& text, int ms = 30000) {
        const QDeadlineTimer deadline(ms);
        while (!err.contains(text)) {
            if (deadline.hasExpired() || tool.state() == QProcess::NotRunning)
                return false;
            tool.waitForReadyRead(100);
            err += QString::fromLocal8Bit(tool.readAllStandardError());
        }
        return true;
    }

    std::vector<int> History(bool* allApplied = nullptr) const {
        TFileList list;
        std::vector<int> ids;
        if (!list.LoadFromFile(Program()))
            return ids;
        bool applied = true;
        for (int i = 0; i < list.Count(); ++i) {
            ids.push_back(list.Items(i)->FID);
            applied = applied && list.Items(i)->FApplied && list.Items(i)->FUpdateDate > 0;
        }
        if (allApplied)
            *allApplied = applied;
        return ids;
    }
    int LastHistoryNo(int softID) const {
        TSoftList list;
        list.LoadFromFile(Program());
        const int i = list.IndexOfID(softID);
        return i < 0 ? -1 : list.Items(i)->FLastHistoryNo;
    }
    // The package work folders a run left in the user's temporary folder.
    QStringList WorkFolders() const {
        const QString temp =
            root.filePath("tmp") + QStringLiteral("/qxsupporttool-%1").arg(::getuid());
        return QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    RefServer server_;
};

// The control characters of a text other than tab and line feed (CR LF and CR as a terminal
// sends them are left to the caller).
std::string ControlsIn(const QString& text) {
    QString found;
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n') || c.unicode() == 0x7F ||
            (c.unicode() >= 0x80 && c.unicode() <= 0x9F))
            found += QStringLiteral("U+%1 ").arg(c.unicode(), 4, 16, QChar(u'0'));
    return found.toStdString();
}

// A pending update of Korven9 (product 12) as the server's list line carries it, with fields
// that the cases replace.
QString EntryLine(const QString& title, const QString& applied = QStringLiteral("False"),
                  const QString& group = QStringLiteral("12"),
                  const QString& order = QStringLiteral("10"),
                  const QString& date = QStringLiteral("2011/06/01")) {
    return QStringLiteral("150\\%1\\12\\機能追加\\%2\\説明<br>\\%3\\upd150.zip\\1\\%4\\"
                          "1899/12/30 00:00:00\\2011/06/01 09:00:00\\%5\r\n")
        .arg(date, group, title, applied, order);
}

std::vector<QStringList> TableRows(const QString& out) {
    std::vector<QStringList> rows;
    for (const QString& line : out.split(u'\n')) {
        if (line.isEmpty())
            break; // the tool's own update follows a blank line
        rows.push_back(line.split(u'\t'));
    }
    return rows;
}

std::vector<int> Numbers(const QJsonArray& entries) {
    std::vector<int> numbers;
    for (const QJsonValue& entry : entries)
        numbers.push_back(entry.toObject().value("number").toInt());
    return numbers;
}

} // namespace

// --check without a display: the table and the JSON document of the pending updates, the tool's
// own update apart, exit 10; with nothing pending exit 0. The requests are the window's.
TEST_F(CommandLineTest, CheckListsThePendingUpdatesAsTableAndJson) {
    InstallKorvenAndLintra(false);
    WriteAccount();

    const TRunResult table = Run({"--check"});
    EXPECT_EQ(table.Code, ecPending) << S(table.Err);
    const std::vector<QStringList> rows = TableRows(table.Out);
    ASSERT_EQ(rows.size(), 6u) << S(table.Out);
    EXPECT_EQ(rows[0],
              (QStringList{U("番号"), U("製品"), U("タイトル"), U("日付"), U("サイズ(MB)")}));
    EXPECT_EQ(rows[1], (QStringList{"201", U("Lintra 表計算連携"), U("Lintra 表計算の取り込み"),
                                    "2011/04/20", "8"}));
    QStringList numbers;
    for (size_t i = 1; i < 5; ++i)
        numbers << rows[i].value(0);
    EXPECT_EQ(numbers, (QStringList{"201", "103", "102", "101"}));
    EXPECT_EQ(rows[5].value(0), U("保留中のアップデート: 4個 (65.76MB)"));
    EXPECT_TRUE(table.Out.contains(U("ツール自身の更新")));
    EXPECT_TRUE(table.Out.contains(U("1001\tQXアップデート＆サポートツール\t"))) << S(table.Out);

    const TRunResult json = Run({"--check", "--json"});
    EXPECT_EQ(json.Code, ecPending);
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(json.Out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << S(json.Out);
    EXPECT_EQ(Numbers(document.value("pending").toArray()), (std::vector<int>{201, 103, 102, 101}));
    EXPECT_EQ(document.value("pendingCount").toInt(), 4);
    // The total as the table gives it, not the sum's binary remainder (65.75999999999999).
    EXPECT_TRUE(json.Out.contains("\"pendingSizeMB\": 65.76,")) << S(json.Out);
    EXPECT_EQ(Numbers(document.value("selfUpdate").toArray()), (std::vector<int>{1000, 1001}));
    const QJsonObject first = document.value("pending").toArray().at(0).toObject();
    EXPECT_EQ(first.value("product").toString(), U("Lintra 表計算連携"));
    EXPECT_EQ(first.value("productId").toInt(), 15);
    EXPECT_EQ(first.value("date").toString(), "2011/04/20");
    EXPECT_DOUBLE_EQ(first.value("sizeMB").toDouble(), 8.0);

    // The same product keys and level as the window asks with.
    const QStringList asked = server_.LogLines("updatelists.log");
    EXPECT_TRUE(asked.contains(U("12-0-1899/12/30 00:00:00,101 102 103"))) << S(asked.join('|'));
    EXPECT_TRUE(asked.contains(U("1063-0,1000 1001"))) << S(asked.join('|'));

    // Pellisto alone (nothing offered) and the tool's own update applied: nothing pending.
    QFile::remove(root.filePath("registry.ini"));
    WriteFile(root.filePath("registry.ini"), {});
    QFile::remove(Program() + "SoftList.dat");
    InstallProduct(QStringLiteral("Pellisto"));
    WriteAccount({"UpdateID=1001"});
    const TRunResult none = Run({"--check", "--json"});
    EXPECT_EQ(none.Code, ecOK) << S(none.Err);
    const QJsonObject empty = QJsonDocument::fromJson(none.Out.toUtf8()).object();
    EXPECT_TRUE(empty.value("pending").toArray().isEmpty()) << S(none.Out);
    EXPECT_TRUE(empty.value("selfUpdate").toArray().isEmpty()) << S(none.Out);
}

// Each refusal has its code and says why on stderr; nothing is applied.
TEST_F(CommandLineTest, RefusalsHaveTheirCodes) {
    InstallKorvenAndLintra(true);
    struct Case {
        const char* name;
        QStringList args;
        std::function<void()> arrange;
        int code;
        QString err;
        bool productRuns = false;
    };
    const QString temp = root.filePath("tmp") + QStringLiteral("/qxsupporttool-%1").arg(::getuid());
    const std::vector<Case> cases = {
        {"both modes", {"--check", "--update"}, [this] { WriteAccount(); }, ecUsage, "--check"},
        {"json without check", {"--update", "--json"}, [] {}, ecUsage, "--json"},
        {"unknown option", {"--chek"}, [] {}, ecUsage, U("'chek' は未知のオプションです")},
        {"refused account",
         {"--update"},
         [this] {
             WriteSettings({"UserID=qxuser", "UserPW=wrong"});
         },
         ecAccountRefused,
         U("IDまたはPASSが違うようです")},
        {"unreachable server",
         {"--check"},
         [this] {
             WriteSettings({"UserID=qxuser", "UserPW=qxpass"}, RefServer::ClosedPortUrl());
         },
         ecUnreachable,
         U("インターネットに接続できませんでした")},
        {"temporary folder open to others",
         {"--update"},
         [this, temp] {
             WriteAccount();
             QDir().mkpath(temp);
             QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
         },
         ecTempFolderRefused,
         U("他のユーザーもアクセスできます")},
        {"a product runs",
         {"--update"},
         [temp] {
             QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         },
         ecProductRunning,
         U("Korven7が起動しています。終了してください。"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A maker's product holds its mutex in the user's runtime folder.
        std::optional<TScopedEnv> runtime;
        std::optional<NamedMutex> product;
        if (c.productRuns) {
            runtime.emplace("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("run")).constData());
            product.emplace("MUTEX_KORVEN7");
            ASSERT_TRUE(product->Held());
        }
        const TRunResult result = Run(c.args);
        EXPECT_EQ(result.Code, c.code) << S(result.Err);
        EXPECT_TRUE(result.Err.contains(c.err)) << S(result.Err);
    }
    EXPECT_TRUE(History().empty());
}

// --update runs ZIP and LHA packages in the window's apply order and writes the history,
// "FileList.dat" and "SoftList.dat" as the window's run does; the tool's own update is left.
TEST_F(CommandLineTest, UpdateAppliesThePackagesAndWritesTheHistory) {
    const QString korven = InstallKorvenAndLintra(true);
    WriteAccount();
    const TRunResult run = Run({"--update"}, 120000);
    EXPECT_EQ(run.Code, ecOK) << S(run.Err);
    bool applied = false;
    EXPECT_EQ(History(&applied), (std::vector<int>{102, 201, 101, 103}));
    EXPECT_TRUE(applied);
    EXPECT_EQ(LastHistoryNo(12), 103);
    EXPECT_EQ(LastHistoryNo(15), 201);
    EXPECT_EQ(ReadBytes(korven + "korven9/readme.txt"), "Korven9 update 101\r\n");
    EXPECT_EQ(ReadBytes(korven + "korven9/bin/solid.cfg"), "solid=2\r\n");
    EXPECT_EQ(ReadBytes(root.filePath("install/Lintra/lintra/csv/format.txt")), "csv=1\r\n");
    EXPECT_TRUE(WorkFolders().isEmpty()) << S(WorkFolders().join(' '));
    // One line per state change of each package, and the summary.
    EXPECT_TRUE(run.Err.contains(U("102 ダウンロード中 Korven9 保存エラーの修正\n")));
    EXPECT_EQ(run.Err.count(U("正常終了")), 4);
    EXPECT_TRUE(run.Err.contains(U("結果: 反映 4件、失敗 0件、中止 0件、未実行 0件")));
    EXPECT_TRUE(run.Err.contains(U("コマンドラインでは適用しません")));
    // The server heard each download.
    EXPECT_EQ(server_.LogLines("reports.log").size(), 4);
    // Setting.ini keeps the account, the password protected.
    const QString settings = Cp932::Decode(ReadBytes(Program() + "Setting.ini"));
    EXPECT_TRUE(settings.contains("UserPW=QXDP1:")) << S(settings);

    const TRunResult again = Run({"--update"});
    EXPECT_EQ(again.Code, ecOK);
    EXPECT_TRUE(again.Err.contains(U("アップデート項目はありません")));
}

// A package key that no package could pass refuses --update at once, before any request, with
// its own code; --check, which fetches no package, is not held up by it.
TEST_F(CommandLineTest, BrokenPackageKeyRefusesTheRunBeforeAnyRequest) {
    InstallKorvenAndLintra(true);
    WriteAccount();
    const QString ini = Program() + QStringLiteral("Setting.ini");
    WriteFile(ini,
              ReadBytes(ini).replace("[Servers]\r\n", "[Servers]\r\nPackageKey=RWQnot-a-key\r\n"));
    const TRunResult run = Run({"--update"});
    EXPECT_EQ(run.Code, ecPackageKeyBroken) << S(run.Err);
    EXPECT_TRUE(run.Err.contains(
        U("署名確認用の公開鍵（Setting.ini [Servers] PackageKey）が正しくありません")))
        << S(run.Err);
    EXPECT_TRUE(server_.LogLines("requests.log").isEmpty())
        << S(server_.LogLines("requests.log").join(u'\n'));
    EXPECT_TRUE(History().empty());
    EXPECT_TRUE(WorkFolders().isEmpty());
    EXPECT_EQ(Run({"--check"}).Code, ecPending);
}

// An update applied to its product and offered again (the server replays an old list) is
// refused with its reason, as the window's run does: no download, no history line, the
// product's files as they were, exit 30. After the detail dialog's rollback set the product
// back below it, the next run applies it again as meant.
TEST_F(CommandLineTest, AnAppliedUpdateOfferedAgainIsRefusedUntilARollback) {
    InstallProduct(QStringLiteral("Lintra"));
    WriteAccount();
    const QString format = root.filePath("install/Lintra/lintra/csv/format.txt");
    const TRunResult first = Run({"--update"});
    ASSERT_EQ(first.Code, ecOK) << S(first.Err);
    ASSERT_EQ(History(), std::vector<int>{201});
    ASSERT_EQ(ReadBytes(format), "csv=1\r\n");
    WriteFile(format, "changed since\r\n"); // shows whether the package is put in again

    server_.WriteBytes(QStringLiteral("replay.txt"), "1");
    const TRunResult replayed = Run({"--update"});
    EXPECT_EQ(replayed.Code, ecPackagesFailed) << S(replayed.Err);
    EXPECT_TRUE(replayed.Err.contains(U("201 対象外 Lintra 表計算の取り込み\n")))
        << S(replayed.Err);
    EXPECT_TRUE(replayed.Err.contains(
        U("[反映しなかったアップデート] 次のアップデートは反映しませんでした。\n"
          "201 Lintra 表計算の取り込み：既に反映済みのアップデートです（")))
        << S(replayed.Err);
    EXPECT_TRUE(replayed.Err.contains(U("未実行 0件、対象外 1件"))) << S(replayed.Err);
    EXPECT_EQ(History(), std::vector<int>{201});
    EXPECT_EQ(LastHistoryNo(15), 201);
    EXPECT_EQ(ReadBytes(format), "changed since\r\n");
    EXPECT_EQ(server_.LogLines("reports.log").size(), 1);

    // The rollback to the initial state, as the detail dialog writes it.
    {
        TSoftList products;
        ASSERT_TRUE(products.LoadFromFile(Program()));
        TSoftElement& lintra = *products.Items(products.IndexOfID(15));
        lintra.FLastHistoryNo = 0;
        lintra.FLastHistoryDate = DateTime::Now();
        ASSERT_TRUE(products.SaveToFile(Program()));
    }
    QFile::remove(server_.DataDir() + QStringLiteral("/replay.txt"));
    const TRunResult again = Run({"--update"});
    EXPECT_EQ(again.Code, ecOK) << S(again.Err);
    EXPECT_EQ(History(), (std::vector<int>{201, 201}));
    EXPECT_EQ(LastHistoryNo(15), 201);
    EXPECT_EQ(ReadBytes(format), "csv=1\r\n");
}

// The tool killed at random moments of a run's end, from the unpacking of its package to the
// process's exit: the next start finds the history and the product's last number agreeing, so
// the package is neither applied again nor recorded twice.
TEST_F(CommandLineTest, KilledAtRandomMomentsOfTheRunsEndRecordsThePackageOnce) {
    InstallProduct(QStringLiteral("Lintra"));
    WriteAccount();
    const QString format = root.filePath("install/Lintra/lintra/csv/format.txt");
    const auto reset = [&] {
        QDir(root.filePath("install/Lintra/lintra")).removeRecursively();
        QFile::remove(Program() + QStringLiteral("FileList.dat"));
        QFile::remove(Program() + QStringLiteral("SoftList.dat"));
    };
    // Starts a run; returns its process id once its package is being unpacked, or 0. The id is
    // taken at once: QProcess forgets it when it sees the end.
    const auto start = [&](QProcess& tool) -> pid_t {
        Start(tool, {"--update"});
        const auto pid = static_cast<pid_t>(tool.processId());
        QString err;
        const bool applying = pid > 0 && WaitForErr(tool, err, U("201 解凍中"));
        EXPECT_TRUE(applying) << S(err);
        return applying ? pid : 0;
    };

    // How long the run's end takes here at the most, so that the kills cover it (the end may
    // already have been seen with the line that starts it: a shorter figure says nothing).
    auto longest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 3; ++i) {
        reset();
        QProcess tool;
        ASSERT_GT(start(tool), 0);
        const auto begin = std::chrono::steady_clock::now();
        if (tool.state() != QProcess::NotRunning)
            tool.waitForFinished(60000);
        longest = std::max(longest, std::chrono::steady_clock::now() - begin);
        ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(tool.exitCode(), ecOK) << S(QString::fromLocal8Bit(tool.readAllStandardError()));
    }

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const long range = std::chrono::duration_cast<std::chrono::microseconds>(longest).count();
    // Until 20 kills have fallen inside the run's end. The moments are not narrowed when a kill
    // comes after the exit: on a loaded machine the line that starts them may be read only when
    // the short end is already over, whatever moment is drawn.
    int inside = 0;
    for (int trial = 0; trial < 60 && inside < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        reset();
        QProcess tool;
        const pid_t pid = start(tool);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long>(0, range)(random)));
        // A tool that has ended meanwhile is not there to be signalled; its id is not given to
        // another process within these moments.
        ::kill(pid, SIGKILL);
        tool.waitForFinished(10000);
        if (tool.exitStatus() == QProcess::CrashExit)
            ++inside;

        const TRunResult next = Run({"--update"});
        ASSERT_EQ(next.Code, ecOK) << S(next.Err);
        ASSERT_EQ(History(), std::vector<int>{201});
        ASSERT_EQ(LastHistoryNo(15), 201);
        ASSERT_EQ(ReadBytes(format), "csv=1\r\n");
    }
    // A test whose kills all missed the run's end would prove nothing.
    EXPECT_EQ(inside, 20) << "moments up to " << range << " us";
}

// A package that fails (the symbol updater missing): its box text on stderr, the run stops as
// the window's does, exit 30; the history holds only what was applied.
TEST_F(CommandLineTest, FailingPackageGivesItsBoxAndCode) {
    InstallKorvenAndLintra(false);
    WriteAccount();
    const TRunResult run = Run({"--update"}, 120000);
    EXPECT_EQ(run.Code, ecPackagesFailed) << S(run.Err);
    EXPECT_TRUE(run.Err.contains(U("[エラー発生] シンボルupdateが実行できません！\n") +
                                 root.filePath("install/Korven9/bdb_update.exe")))
        << S(run.Err);
    EXPECT_TRUE(run.Err.contains(U("失敗 1件")));
    EXPECT_EQ(History(), (std::vector<int>{102, 201, 101}));
    EXPECT_EQ(LastHistoryNo(12), 102);
}

// A journal of the product folder that recovery refuses: the line on stderr says why, names
// the journal and what to do, and nothing is applied or recorded.
TEST_F(CommandLineTest, RefusedJournalIsNamedOnStderr) {
    const QString korven = InstallKorvenAndLintra(true);
    WriteAccount();
    const QString journal = korven + QStringLiteral(".qxapply-journal");
    WriteFile(journal, "QXApply 1\nstate staging\nN /etc/passwd\nend\n");
    const TRunResult run = Run({"--update"}, 120000);
    EXPECT_EQ(run.Code, ecPackagesFailed) << S(run.Err);
    EXPECT_TRUE(run.Err.contains(
        U("前回のファイル更新の記録を使えないため、ファイルを更新できません。\n"
          "更新の記録が壊れています\n") +
        journal + U("\n記録と製品フォルダを確かめ、記録を削除してから再度実行してください。")))
        << S(run.Err);
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(ReadBytes(journal), "QXApply 1\nstate staging\nN /etc/passwd\nend\n");
}

// A run in progress holds the tool's lock (another copy and a window are refused, with code 40),
// and SIGTERM or SIGINT aborts it as the abort button does: nothing applied half, no history,
// no work folder left, exit 31.
TEST_F(CommandLineTest, RunningCopyHoldsTheLockAndASignalAbortsIt) {
    InstallKorvenAndLintra(true);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Every package stops half-way for 30 s.
        WriteSettings({"UserID=qxuser", "UserPW=qxpass"}, {},
                      server_.BaseUrl() + "/fault/stall/30/");
        QProcess first;
        Start(first, {"--update"});
        QString err;
        ASSERT_TRUE(WaitForErr(first, err, U("ダウンロード中"))) << S(err);

        if (signal == SIGTERM) {
            const TRunResult second = Run({"--check"});
            EXPECT_EQ(second.Code, ecLockHeld);
            EXPECT_TRUE(second.Err.contains(U("コマンドラインのアップデートが既に実行中です")))
                << S(second.Err);
        }
        ::kill(static_cast<pid_t>(first.processId()), signal);
        const TRunResult aborted = Finish(first, 20000);
        err += aborted.Err;
        EXPECT_EQ(aborted.Code, ecAborted) << S(err);
        EXPECT_TRUE(err.contains(U("[中止しました] アップデートを中止しました。"))) << S(err);
        EXPECT_TRUE(History().empty());
        EXPECT_FALSE(QFileInfo::exists(root.filePath("install/Korven9/korven9")));
        EXPECT_FALSE(QFileInfo::exists(root.filePath("install/Lintra/lintra")));
        EXPECT_TRUE(WorkFolders().isEmpty()) << S(WorkFolders().join(' '));
    }

    // The window holds the same mutex while it runs.
    const TScopedEnv runtime("XDG_RUNTIME_DIR",
                             QFile::encodeName(root.filePath("run")).constData());
    const NamedMutex window(kToolMutexName);
    ASSERT_TRUE(window.Held());
    const TRunResult refused = Run({"--update"});
    EXPECT_EQ(refused.Code, ecLockHeld);
    EXPECT_TRUE(refused.Err.contains(U("ウィンドウを閉じてから実行してください")))
        << S(refused.Err);
}

// [Proxy] in Setting.ini: every request and download goes through tinyproxy with Basic
// authentication, the password is kept protected; a wrong password is a clear message at once.
TEST_F(CommandLineTest, RequestsGoThroughTheAuthenticatingProxy) {
    TTinyProxy proxy(QStringLiteral("proxyuser"), QStringLiteral("s3cret-pw"));
    InstallKorvenAndLintra(true);
    const auto settings = [&](const QString& password) {
        WriteSettings({"UserID=qxuser", "UserPW=qxpass"}, {}, {},
                      {"Address=" + proxy.Address(), "User=proxyuser", "Password=" + password});
    };

    settings(QStringLiteral("s3cret-pw"));
    const TRunResult run = Run({"--update"}, 120000);
    EXPECT_EQ(run.Code, ecOK) << S(run.Err);
    EXPECT_EQ(History(), (std::vector<int>{102, 201, 101, 103}));
    // Any method the proxy offers: each request goes once without credentials, is answered 407
    // with the proxy's methods, and goes again with Basic authentication.
    EXPECT_EQ(proxy.Requests("/action.php"), 2);
    EXPECT_EQ(proxy.Requests("/softlist.php3"), 2);
    EXPECT_EQ(proxy.Requests("/filelist.php3"), 2 * 2);
    EXPECT_EQ(proxy.Requests("/packages/"), 2 * 4);
    EXPECT_EQ(proxy.Requests("/veruplogins.php3"), 2 * 4);
    const QString stored = Cp932::Decode(ReadBytes(Program() + "Setting.ini"));
    EXPECT_FALSE(stored.contains("s3cret-pw")) << S(stored);
    EXPECT_TRUE(stored.contains(QRegularExpression("\\[Proxy\\][^\\[]*Password=QXDP1:")))
        << S(stored);

    // The protected password is read back: the next run still passes the proxy.
    const TRunResult check = Run({"--check"});
    EXPECT_EQ(check.Code, ecOK) << S(check.Err);

    settings(QStringLiteral("wrong"));
    QProcess tool;
    Start(tool, {"--check"});
    const TRunResult refused = Finish(tool, 30000);
    EXPECT_EQ(refused.Code, ecUnreachable) << S(refused.Err);
    EXPECT_TRUE(refused.Err.contains(U("プロキシサーバーが認証を拒否しました"))) << S(refused.Err);
    EXPECT_FALSE(refused.Err.contains(U("IDまたはPASSが違う"))) << S(refused.Err);
}

// One list line that cannot be read (a non-Boolean applied field, a backslash in a title that
// shifts the fields, a non-number group or apply order, an impossible date) ends the request as
// in the window: its error on stderr, naming the line, exit 24, nothing listed and nothing run.
TEST_F(CommandLineTest, UnreadableListLineEndsTheRequestWithItsCode) {
    InstallKorvenAndLintra(true);
    WriteAccount();
    const QByteArray sample = ReadBytes(server_.DataDir() + "/filelist.txt");
    struct Case {
        const char* name;
        QString line;
        QStringList args;
        QString fault;
    };
    const Case cases[] = {
        {"non-Boolean applied, --check", EntryLine("t", "maybe"), {"--check"}, "'maybe'"},
        {"non-Boolean applied, --json", EntryLine("t", "maybe"), {"--check", "--json"}, "'maybe'"},
        {"non-Boolean applied, --update", EntryLine("t", "maybe"), {"--update"}, "'maybe'"},
        // The server shifts the fields as the tool does: the apply order becomes the level.
        {"backslash in a title", EntryLine("Ti\\tle", "False", "12", "0"), {"--update"}, "'False'"},
        {"non-number group", EntryLine("t", "False", "g1"), {"--check", "--json"}, "'g1'"},
        {"non-number apply order", EntryLine("t", "False", "12", "first"), {"--check"}, "'first'"},
        {"impossible date",
         EntryLine("t", "False", "12", "10", "2011/02/30"),
         {"--update"},
         "'2011/02/30'"},
        {"escape sequence in the bad field",
         EntryLine("t", "\x1b[2J\x1b]0;title\x07"),
         {"--check"},
         "'^[[2J^[]0;title^G'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.WriteBytes("filelist.txt", sample + Cp932::Encode(c.line));
        const TRunResult run = Run(c.args);
        EXPECT_EQ(run.Code, ecBadListLine) << S(run.Err);
        EXPECT_TRUE(run.Out.isEmpty()) << S(run.Out);
        // The sample's three entries of Korven9 come first, after the verdict.
        EXPECT_TRUE(run.Err.contains(U("サーバーから受け取ったアップデート一覧の5行目を"
                                       "読み取れません。\n") +
                                     c.fault))
            << S(run.Err);
        EXPECT_EQ(ControlsIn(run.Err), "");
        EXPECT_TRUE(History().empty());
    }
}

// Server texts never reach a terminal, pipe or log as control characters: titles holding an
// OSC window title, a clear screen, the cursor-position query, an OSC 8 link, BEL and BS are
// printed in the caret form, on stdout and stderr, through a pipe and on a terminal. JSON keeps
// them as sent, escaped by JSON itself.
TEST_F(CommandLineTest, ServerControlCharactersAreShownNotSent) {
    InstallKorvenAndLintra(true);
    WriteAccount();
    const QString title =
        QStringLiteral("\x1b]0;pwned\x07\x1b[2J\x1b[6n\x1b]8;;http://evil.example/"
                       "\x07link\x1b]8;;\x07\x07"
                       "bs\x08\x08");
    const QString shown = QStringLiteral("^[]0;pwned^G^[[2J^[[6n^[]8;;http://evil.example/^Glink"
                                         "^[]8;;^G^Gbs^H^H");
    // No package behind it: the run fails, with its message on stderr too.
    server_.WriteCp932("filelist.txt", EntryLine(title));

    const TRunResult table = Run({"--check"});
    EXPECT_EQ(table.Code, ecPending) << S(table.Err);
    EXPECT_TRUE(table.Out.contains(u'\t' + shown + u'\t')) << S(table.Out);
    EXPECT_EQ(ControlsIn(table.Out + table.Err), "");

    const TRunResult json = Run({"--check", "--json"});
    EXPECT_EQ(json.Code, ecPending);
    EXPECT_EQ(ControlsIn(json.Out), "");
    const QJsonObject document = QJsonDocument::fromJson(json.Out.toUtf8()).object();
    EXPECT_EQ(document.value("pending").toArray().at(0).toObject().value("title").toString(),
              title);

    const TRunResult run = Run({"--update"}, 120000);
    EXPECT_EQ(run.Code, ecPackagesFailed) << S(run.Err);
    EXPECT_TRUE(run.Err.contains(U("150 応答待ち ") + shown + u'\n')) << S(run.Err);
    EXPECT_EQ(ControlsIn(run.Err), "");

    // On a terminal (script(1) gives the tool one): the same text, shown; the bar of --update
    // is the tool's own ("\r" and erase to the end of the line), nothing of the title acts.
    for (const char* args : {" --check", " --update"}) {
        SCOPED_TRACE(args);
        QProcess script;
        script.setProcessEnvironment(Environment());
        script.start(QStringLiteral("script"),
                     {"-q", "-e", "-c", QStringLiteral(QX_TOOL_EXE) + QString::fromLatin1(args),
                      "/dev/null"});
        ASSERT_TRUE(script.waitForStarted(10000));
        script.closeWriteChannel();
        const TRunResult screen = Finish(script, 120000);
        EXPECT_NE(screen.Code, ecOK);
        QString text = screen.Out;
        if (std::strcmp(args, " --check") == 0)
            EXPECT_TRUE(text.contains(shown)) << S(text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.remove(QStringLiteral("\x1b[K"));
        text.remove(u'\r');
        EXPECT_EQ(ControlsIn(text), "") << S(text);
    }
}

// An update list that came as an empty body or with an error status is a failed request, never
// "nothing pending": the connection message and the unreachable code, for every mode.
TEST_F(CommandLineTest, EmptyOrErrorListReplyIsUnreachable) {
    InstallKorvenAndLintra(true);
    const QString path = QStringLiteral("/~zizudor/verup_access7/filelist.php3");
    server_.WriteCp932("raw/empty" + path, {});
    server_.WriteBytes("raw/list" + path,
                       "True\r\n" + ReadBytes(server_.DataDir() + "/filelist.txt"));
    const std::pair<const char*, QString> servers[] = {
        {"empty 500", server_.BaseUrl() + "/fault/empty500"},
        {"empty body", server_.BaseUrl() + "/fault/raw/empty"},
        {"error status with a list", server_.BaseUrl() + "/fault/rawstatus/500/list"},
    };
    for (const auto& [name, update] : servers) {
        WriteSettings({"UserID=qxuser", "UserPW=qxpass"}, {}, {}, {}, update);
        for (const QStringList& args :
             {QStringList{"--check"}, QStringList{"--check", "--json"}, QStringList{"--update"}}) {
            SCOPED_TRACE(std::string(name) + " " + S(args.join(' ')));
            const TRunResult run = Run(args);
            EXPECT_EQ(run.Code, ecUnreachable) << S(run.Err);
            EXPECT_TRUE(run.Err.contains(U("インターネットに接続できませんでした"))) << S(run.Err);
            EXPECT_TRUE(run.Out.isEmpty()) << S(run.Out);
        }
    }
    EXPECT_TRUE(History().empty());
}

// An error nobody expects (here "SoftList.dat" that cannot be read) ends the tool with one line
// saying so and code 50, not with an abort.
TEST_F(CommandLineTest, UnexpectedErrorEndsWithOneLineAndItsCode) {
    WriteAccount();
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), Program() + "SoftList.dat"));
    for (const char* mode : {"--check", "--update"}) {
        SCOPED_TRACE(mode);
        const TRunResult run = Run({mode});
        EXPECT_EQ(run.Code, ecUnexpected) << S(run.Err);
        EXPECT_TRUE(run.Err.startsWith(U("予期しないエラーのため終了しました: "))) << S(run.Err);
        EXPECT_TRUE(run.Err.contains("SoftList.dat")) << S(run.Err);
        EXPECT_EQ(run.Err.count(u'\n'), 1) << S(run.Err);
        EXPECT_TRUE(run.Out.isEmpty());
    }
}

// Every request and download over https through the TLS front, its CA trusted through a file
// beside the tool (a relative CAFile): the run is the one over http. A certificate that is not
// to be trusted, or a redirect to http, refuses the run as an unreachable server with a message
// saying what is wrong, never as a refused account.
TEST_F(CommandLineTest, RunsOverHttpsAndRefusesWhatIsNotToBeTrusted) {
    const TTlsFront front(server_);
    ASSERT_TRUE(QFile::copy(front.CaFile(), Program() + "maker-ca.pem"));
    InstallKorvenAndLintra(true);
    const QStringList account{"UserID=qxuser", "UserPW=qxpass"};
    WriteSettings(account, front.BaseUrl(), {}, {}, {}, {"CAFile=maker-ca.pem"});
    const TRunResult check = Run({"--check", "--json"});
    EXPECT_EQ(check.Code, ecPending) << S(check.Err);
    const QJsonObject document = QJsonDocument::fromJson(check.Out.toUtf8()).object();
    EXPECT_EQ(Numbers(document.value("pending").toArray()), (std::vector<int>{201, 103, 102, 101}));
    EXPECT_EQ(Numbers(document.value("selfUpdate").toArray()), (std::vector<int>{1000, 1001}));
    const TRunResult run = Run({"--update"}, 120000);
    EXPECT_EQ(run.Code, ecOK) << S(run.Err);
    EXPECT_EQ(History(), (std::vector<int>{102, 201, 101, 103}));
    EXPECT_EQ(server_.LogLines("reports.log").size(), 4);

    struct Case {
        const char* name;
        QString base;
        TTlsRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"signed by itself", front.BaseUrl(TTlsFront::TCertificate::Untrusted),
         TTlsRefusal::Untrusted},
        {"expired", front.BaseUrl(TTlsFront::TCertificate::Expired), TTlsRefusal::Expired},
        {"another host", front.BaseUrl(TTlsFront::TCertificate::OtherHost), TTlsRefusal::OtherHost},
        {"redirected to http", front.BaseUrl() + "/fault/redirect/" + server_.BaseUrl(),
         TTlsRefusal::InsecureRedirect},
    };
    for (const Case& c : cases) {
        WriteSettings(account, c.base, {}, {}, {}, {"CAFile=maker-ca.pem"});
        const TRunResult refused = Run({"--check"});
        EXPECT_EQ(refused.Code, ecUnreachable) << c.name << ": " << S(refused.Err);
        EXPECT_TRUE(refused.Err.contains(TlsRefusalMessage(c.refusal).section("\r\n", 0, 0)))
            << c.name << ": " << S(refused.Err);
        EXPECT_FALSE(refused.Err.contains(U("IDまたはPASSが違う"))) << c.name;
    }
}

// On a terminal the progress is one bar redrawn in place (through script(1), which gives the
// tool a pseudo-terminal), not a line per state change.
TEST_F(CommandLineTest, OnATerminalTheProgressIsOneBar) {
    InstallKorvenAndLintra(true);
    WriteAccount();
    QProcess script;
    script.setProcessEnvironment(Environment());
    script.start(QStringLiteral("script"),
                 {"-q", "-e", "-c", QStringLiteral(QX_TOOL_EXE " --update"), "/dev/null"});
    ASSERT_TRUE(script.waitForStarted(10000));
    script.closeWriteChannel();
    const TRunResult run = Finish(script, 120000);
    EXPECT_EQ(run.Code, ecOK) << S(run.Out);
    const QString screen = QString::fromUtf8(script.readAllStandardOutput()) + run.Out;
    EXPECT_TRUE(screen.contains(QStringLiteral("\r[") + QString(30, u'#') + "] 4/4")) << S(screen);
    EXPECT_FALSE(screen.contains(U("ダウンロード中 Korven9"))) << S(screen);
    EXPECT_TRUE(screen.contains(U("結果: 反映 4件")));
    EXPECT_EQ(History(), (std::vector<int>{102, 201, 101, 103}));
}

// The window asked for where there is no display: one line of ours and its code, not Qt's abort
// with its English text; a platform named on the command line is a display.
TEST_F(CommandLineTest, WindowWithoutADisplaySaysSoWithItsCode) {
    const TRunResult run = Run({});
    EXPECT_EQ(run.Code, ecNoDisplay) << S(run.Err);
    EXPECT_EQ(run.Err, U("ディスプレイがないため、ウィンドウを開けません。--check と --update は"
                         "ディスプレイなしで実行できます（--help で使い方を表示します）。\n"));
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_TRUE(WorkFolders().isEmpty());
    const TRunResult help = Run({"--help"});
    EXPECT_TRUE(help.Out.contains(U("   3  ディスプレイがないため"))) << S(help.Out);
}

// --help names the options and the exit codes; --version the tool's version text. Neither needs
// a display nor takes the lock.
TEST_F(CommandLineTest, HelpAndVersion) {
    // The window runs meanwhile: help and version still answer.
    const TScopedEnv runtime("XDG_RUNTIME_DIR",
                             QFile::encodeName(root.filePath("run")).constData());
    const NamedMutex window(kToolMutexName);
    ASSERT_TRUE(window.Held());
    for (const char* option : {"--help", "-h", "--help-all"}) {
        SCOPED_TRACE(option);
        const TRunResult help = Run({option});
        EXPECT_EQ(help.Code, ecOK) << S(help.Err);
        for (const QString& text :
             {QStringLiteral("--check"), QStringLiteral("--update"), QStringLiteral("--json"),
              U("終了コード"), U("  31  SIGINT/SIGTERM で中止した"), U("  40  "),
              U("  25  サーバーのアップデート一覧に読み取れない行がある"),
              U("  50  予期しないエラーで終了した")})
            EXPECT_TRUE(help.Out.contains(text)) << S(text) << "\n" << S(help.Out);
        // Qt's own texts in Japanese too: none of its English words.
        for (const char* english : {"Usage", "Options", "Displays", "help on", "version info"})
            EXPECT_FALSE(help.Out.contains(QLatin1String(english))) << english << "\n"
                                                                    << S(help.Out);
    }
    const TRunResult version = Run({"--version"});
    EXPECT_EQ(version.Code, ecOK);
    EXPECT_EQ(version.Out, U("QXアップデート＆サポートツール ver1.03\n"));
}
