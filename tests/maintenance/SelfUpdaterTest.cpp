// The companion self-updater: a tool folder with an old version, the unpacked new version in
// the work folder, "ctrl.dat" as the tool writes it, and a stand-in tool (a shell script that
// writes which version ran) to see what starts afterwards.

#include "maintenance/SelfUpdater.h"

#include "common/Cp932.h"
#include "maintenance/AutoUpdate.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The stand-in tool: writes "<its own version> <version.txt>" to started.txt in its folder.
void WriteTool(const fs::path& path, const std::string& version) {
    WriteFile(path, "#!/bin/sh\necho \"" + version +
                        " $(cat version.txt)\" > started.tmp\n"
                        "mv started.tmp started.txt\n");
    fs::permissions(path, fs::perms::owner_all);
}

// Every file and folder under root with its content ("<dir>" for folders, "-> x" for links).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            files[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            files[name] = "<dir>";
        else
            files[name] = ReadAll(it->path());
    }
    return files;
}

class SelfUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FRoot.isValid());
        const fs::path root = FRoot.path().toStdString();
        FApp = root / "app";
        FRun = root / "run";
        fs::create_directories(FRun);
        fs::permissions(FRun, fs::perms::owner_all);
        FTemp = TAutoUpdate::GetTempFolder().toStdString();
        fs::create_directories(FTemp);
        fs::permissions(FTemp, fs::perms::owner_all);
        FWork = FTemp / "QXAutoUpdate";
        FFiles = FWork / "Files";

        // The installed old version.
        WriteTool(FApp / "qxsupporttool", "old");
        WriteFile(FApp / "version.txt", "old");
        WriteFile(FApp / "lib" / "data.txt", "old data");
        WriteFile(FApp / "keep.txt", "not in the update");
        WriteFile(FApp / "Setting.ini", "[Global]\r\nFirstBoot=0\r\nUpdateID=5\r\n"
                                        "[Servers]\r\nAccount=http://example.jp\r\n");
        // The unpacked new version.
        WriteTool(FFiles / "qxsupporttool", "new");
        WriteFile(FFiles / "version.txt", "new");
        WriteFile(FFiles / "lib" / "data.txt", "new data");
        WriteFile(FFiles / "lib" / "added.txt", "added");
        WriteFile(FFiles / "docs" / "readme.txt", "readme");
        WriteControl(Lines());
    }

    // The eight lines as the tool writes them.
    std::vector<std::string> Lines() const {
        const std::string app = FApp.string() + "/";
        return {
            "MUT_QXSUPPORTTOOL", app, app + "qxsupporttool", "ini", app + "Setting.ini", "Global",
            "UpdateID",          "22"};
    }
    void WriteControl(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        WriteFile(FWork / "ctrl.dat", text);
    }
    int Run(std::chrono::milliseconds waitLimit = 0ms) {
        return RunSelfUpdate(QString::fromStdString(FTemp.string()), waitLimit, FMessage);
    }
    std::string UpdateID() const {
        return IniFile::ReadString((FApp / "Setting.ini").string(), "Global", "UpdateID", "");
    }
    // Starts what is now the tool in its folder and returns what it wrote.
    std::string StartedVersion() {
        fs::remove(FApp / "started.txt");
        EXPECT_TRUE(SpawnAndWait((FApp / "qxsupporttool").string(), {}, FApp.string(), {}));
        return ReadAll(FApp / "started.txt");
    }
    std::string WaitForStarted() const {
        for (int i = 0; i < 200 && !fs::exists(FApp / "started.txt"); ++i)
            std::this_thread::sleep_for(50ms);
        return ReadAll(FApp / "started.txt");
    }
    void ExpectNewVersionInstalled() const {
        EXPECT_EQ(ReadAll(FApp / "version.txt"), "new");
        EXPECT_EQ(ReadAll(FApp / "lib" / "data.txt"), "new data");
        EXPECT_EQ(ReadAll(FApp / "lib" / "added.txt"), "added");
        EXPECT_EQ(ReadAll(FApp / "docs" / "readme.txt"), "readme");
        EXPECT_EQ(ReadAll(FApp / "keep.txt"), "not in the update");
        EXPECT_EQ(UpdateID(), "22");
        const std::string ini = (FApp / "Setting.ini").string();
        EXPECT_EQ(IniFile::ReadString(ini, "Global", "FirstBoot", ""), "0");
        EXPECT_EQ(IniFile::ReadString(ini, "Servers", "Account", ""), "http://example.jp");
        EXPECT_FALSE(fs::exists(FWork));
        ExpectNoLeftovers();
        EXPECT_EQ(WaitForStarted(), "new new\n");
    }

    // Nothing of the replacement stays in the tool's folder: no journal, no staged or old file.
    void ExpectNoLeftovers() const {
        for (const auto& [name, content] : Snapshot(FApp))
            EXPECT_EQ(name.find(".qxapply-"), std::string::npos) << name;
    }

    QTemporaryDir FRoot;
    fs::path FApp, FRun, FTemp, FWork, FFiles;
    // The temporary folder and the mutexes of this test alone.
    TScopedEnv FTmpDir{"TMPDIR", FRoot.path().toLocal8Bit().constData()};
    TScopedEnv FRuntime{"XDG_RUNTIME_DIR", (FRoot.path() + "/run").toLocal8Bit().constData()};
    // The settings file in the tool's folder, as installed.
    TScopedEnv FDataDir{"QX_PROGRAM_DIR", (FRoot.path() + "/app").toLocal8Bit().constData()};
    QString FMessage;
};

} // namespace

// The program as the tool starts it: no arguments, the temporary folder from the environment.
TEST_F(SelfUpdaterTest, ProgramCompletesTheHandOff) {
    QProcess program;
    program.start(QStringLiteral(QX_AUTOUPDATE_EXE), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), seDone) << program.readAllStandardError().toStdString();
    ExpectNewVersionInstalled();
}

TEST_F(SelfUpdaterTest, ProgramReportsBadInputOnStandardErrorAndExitCode) {
    fs::remove(FWork / "ctrl.dat");
    QProcess program;
    program.start(QStringLiteral(QX_AUTOUPDATE_EXE), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), seBadControl);
    const QString error = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("AutoUpdate: 更新情報ファイル（ctrl.dat）が読めません。")))
        << error.toStdString();
    EXPECT_EQ(ReadAll(FApp / "version.txt"), "old");
}

// Each bad control file or work folder is refused with its reason before anything changes.
TEST_F(SelfUpdaterTest, BadInputChangesNothing) {
    const std::string app = FApp.string() + "/";
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> change; // of the lines, then written
        int exit;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"seven lines", [](auto& l) { l.pop_back(); }, seBadControl, "8行ではなく7行"},
        {"nine lines", [](auto& l) { l.push_back("1"); }, seBadControl, "8行ではなく9行"},
        {"wrong mutex name", [](auto& l) { l[0] = "MUT_OTHER"; }, seBadControl, "1行目"},
        {"relative folder", [](auto& l) { l[1] = "app/"; }, seBadControl, "2行目"},
        {"folder through ..",
         [&](auto& l) {
             l[1] = app + "../app/";
             l[2] = l[1] + "qxsupporttool";
             l[4] = l[1] + "Setting.ini";
         },
         seBadControl, "2行目"},
        {"missing folder", [&](auto& l) { l[1] = app + "gone/"; }, seBadControl, "2行目"},
        {"the root as folder",
         [](auto& l) {
             l[1] = "/";
             l[2] = "/qxsupporttool";
             l[4] = "/Setting.ini";
         },
         seBadControl, "2行目"},
        {"program outside", [](auto& l) { l[2] = "/bin/sh"; }, seBadControl, "3行目"},
        {"program leaving by ..", [&](auto& l) { l[2] = app + "../app/qxsupporttool"; },
         seBadControl, "3行目"},
        {"program missing", [&](auto& l) { l[2] = app + "gone"; }, seBadControl, "3行目"},
        {"other store kind", [](auto& l) { l[3] = "registry"; }, seBadControl, "4行目"},
        {"INI outside", [&](auto& l) { l[4] = FTemp.string() + "/Setting.ini"; }, seBadControl,
         "5行目"},
        {"INI in a subfolder", [&](auto& l) { l[4] = app + "lib/Setting.ini"; }, seBadControl,
         "5行目"},
        {"INI is a folder", [&](auto& l) { l[4] = app + "lib"; }, seBadControl, "5行目"},
        {"section with bracket", [](auto& l) { l[5] = "Glo]bal"; }, seBadControl, "6行目"},
        {"empty key", [](auto& l) { l[6] = ""; }, seBadControl, "7行目"},
        {"key with =", [](auto& l) { l[6] = "Update=ID"; }, seBadControl, "7行目"},
        {"number with letters", [](auto& l) { l[7] = "22a"; }, seBadControl, "8行目"},
        {"negative number", [](auto& l) { l[7] = "-1"; }, seBadControl, "8行目"},
        {"empty number", [](auto& l) { l[7] = ""; }, seBadControl, "8行目"},
        {"number too large", [](auto& l) { l[7] = "4294967318"; }, seBadControl, "8行目"},
        {"bytes not code page 932", [&](auto& l) { l[1] = app + "\x81"; }, seBadControl,
         "使えない文字"},
    };
    const auto before = Snapshot(FRoot.path().toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = Lines();
        c.change(lines);
        WriteControl(lines);
        EXPECT_EQ(Run(), c.exit);
        EXPECT_TRUE(FMessage.contains(QString::fromUtf8(c.message))) << FMessage.toStdString();
        WriteControl(Lines());
        EXPECT_EQ(Snapshot(FRoot.path().toStdString()), before);
    }
}

// A data folder apart from the program's (QX_PROGRAM_DIR): the number goes into the settings
// file there, and line 5 naming any other settings file is refused.
TEST_F(SelfUpdaterTest, SettingsFileFollowsTheDataFolder) {
    const fs::path data = fs::path(FRoot.path().toStdString()) / "data";
    WriteFile(data / "Setting.ini", "[Global]\r\nFirstBoot=0\r\nUpdateID=5\r\n");
    TScopedEnv dataDir("QX_PROGRAM_DIR", data.c_str());
    struct Case {
        const char* what;
        fs::path ini;
        int exit;
    };
    const std::vector<Case> cases = {
        {"settings in the program's folder", FApp / "Setting.ini", seBadControl},
        {"settings in the data folder", data / "Setting.ini", seDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = Lines();
        lines[4] = c.ini.string();
        WriteControl(lines);
        EXPECT_EQ(Run(), c.exit) << FMessage.toStdString();
        EXPECT_EQ(UpdateID(), "5");
        const bool done = c.exit == seDone;
        EXPECT_EQ(IniFile::ReadString((data / "Setting.ini").string(), "Global", "UpdateID", ""),
                  done ? "22" : "5");
        EXPECT_EQ(ReadAll(FApp / "version.txt"), done ? "new" : "old");
    }
    EXPECT_EQ(WaitForStarted(), "new new\n");
}

// The companion itself refuses to install an update number that is not above the installed
// one, whatever the tool handed it: an older signed version would take fixes back and record a
// number that keeps the newer one from being offered again.
TEST_F(SelfUpdaterTest, ProgramRefusesAVersionNotNewerThanTheInstalledOne) {
    struct Case {
        const char* installed; // Setting.ini [Global] UpdateID; "22" is handed off
        const char* message;
    };
    const std::vector<Case> cases = {
        {"22", "更新番号22は、インストール済みの更新番号22より新しくないため、更新しません。"},
        {"1001", "更新番号22は、インストール済みの更新番号1001より新しくないため、更新しません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        IniFile::WriteString((FApp / "Setting.ini").string(), "Global", "UpdateID", c.installed);
        const auto before = Snapshot(FRoot.path().toStdString());
        QProcess program;
        program.start(QStringLiteral(QX_AUTOUPDATE_EXE), {});
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), seNotNewer);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()),
                  QStringLiteral("AutoUpdate: ") + QString::fromUtf8(c.message) + u'\n');
        EXPECT_EQ(Snapshot(FRoot.path().toStdString()), before);
    }
}

// Read as the tool reads it: an installed number that is not one counts as 0.
TEST_F(SelfUpdaterTest, InstalledNumberThatIsNoNumberCountsAsZero) {
    IniFile::WriteString((FApp / "Setting.ini").string(), "Global", "UpdateID", "x22");
    EXPECT_EQ(Run(), seDone) << FMessage.toStdString();
    ExpectNewVersionInstalled();
}

// A control file that is missing, cut short, not CR LF, or the work folder without its files.
TEST_F(SelfUpdaterTest, BrokenWorkFolderChangesNothing) {
    const std::string good = ReadAll(FWork / "ctrl.dat");
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { fs::remove(FWork / "ctrl.dat"); }, "読めません"},
        {"empty", [&] { WriteFile(FWork / "ctrl.dat", ""); }, "CR LF で終わっていません"},
        {"cut in the last line",
         [&] { WriteFile(FWork / "ctrl.dat", good.substr(0, good.size() - 1)); },
         "CR LF で終わっていません"},
        {"LF only",
         [&] {
             std::string text = good;
             std::erase(text, '\r');
             WriteFile(FWork / "ctrl.dat", text + "\r\n");
         },
         "行末が CR LF ではありません"},
        {"a link",
         [&] {
             WriteFile(FTemp / "elsewhere.dat", good);
             fs::remove(FWork / "ctrl.dat");
             fs::create_symlink(FTemp / "elsewhere.dat", FWork / "ctrl.dat");
         },
         "読めません"},
        {"a huge file",
         [&] { WriteFile(FWork / "ctrl.dat", good + std::string(100000, 'x') + "\r\n"); },
         "大きすぎます"},
        {"no Files folder", [&] { fs::rename(FFiles, FTemp / "Files.away"); },
         "更新するファイルがありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        const auto before = Snapshot(FRoot.path().toStdString());
        EXPECT_EQ(Run(), seBadControl);
        EXPECT_TRUE(FMessage.contains(QString::fromUtf8(c.message))) << FMessage.toStdString();
        EXPECT_EQ(Snapshot(FRoot.path().toStdString()), before);
        // Put the work folder back for the next case.
        fs::remove(FWork / "ctrl.dat");
        fs::remove(FTemp / "elsewhere.dat");
        if (fs::exists(FTemp / "Files.away"))
            fs::rename(FTemp / "Files.away", FFiles);
        WriteFile(FWork / "ctrl.dat", good);
    }
}

TEST_F(SelfUpdaterTest, TemporaryFolderOpenToOthersIsRefused) {
    fs::permissions(FTemp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const auto before = Snapshot(FRoot.path().toStdString());
    EXPECT_EQ(Run(), seTempRefused);
    EXPECT_FALSE(FMessage.isEmpty());
    EXPECT_EQ(Snapshot(FRoot.path().toStdString()), before);
}

// The tool still holds its mutex: nothing is touched until it lets go, then the update runs.
TEST_F(SelfUpdaterTest, WaitsForTheToolToClose) {
    std::atomic<bool> released = false;
    std::atomic<bool> held = false;
    std::thread tool([&] {
        NamedMutex mutex("MUT_QXSUPPORTTOOL");
        held = mutex.Held();
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(ReadAll(FApp / "version.txt"), "old");
        released = true;
    });
    while (!held && !released)
        std::this_thread::sleep_for(5ms);
    const int result = Run(20s);
    EXPECT_TRUE(released.load()); // the run ended only after the mutex was given up
    tool.join();
    EXPECT_EQ(result, seDone) << FMessage.toStdString();
    ExpectNewVersionInstalled();
}

TEST_F(SelfUpdaterTest, ToolThatNeverClosesTimesOutAndChangesNothing) {
    NamedMutex mutex("MUT_QXSUPPORTTOOL");
    ASSERT_TRUE(mutex.Held());
    const auto before = Snapshot(FRoot.path().toStdString());
    EXPECT_EQ(Run(300ms), seStillRunning);
    EXPECT_EQ(FMessage.toStdString(),
              "QXアップデート＆サポートツールが終了しないため、更新できません。\n"
              "ツールを終了してから、もう一度更新してください。");
    EXPECT_EQ(Snapshot(FRoot.path().toStdString()), before);
}

// A failure at any step of the replacement or of the INI write leaves the old version in place
// and runnable, with no staging or backup folder left behind.
TEST_F(SelfUpdaterTest, FailureHalfWayPutsTheOldVersionBack) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        rlim_t fileSizeLimit; // 0: none
        int exit;
    };
    const std::vector<Case> cases = {
        // Sorted last, so every other file has been replaced when it fails.
        {"a folder where the new version has a file",
         [&] {
             WriteFile(FFiles / "zz.txt", "new");
             WriteFile(FApp / "zz.txt" / "inside.txt", "old");
         },
         0, seNotReplaced},
        {"a file where the new version has a folder",
         [&] {
             WriteFile(FFiles / "zz" / "a.txt", "new");
             WriteFile(FApp / "zz", "old");
         },
         0, seNotReplaced},
        {"a link in the new files", [&] { fs::create_symlink("/etc/passwd", FFiles / "zz.txt"); },
         0, seNotReplaced},
        {"disk full while staging",
         [&] { WriteFile(FFiles / "zz.bin", std::string(64 * 1024, 'x')); }, 16 * 1024,
         seNotReplaced},
        {"disk full while writing the INI file",
         [&] {
             WriteFile(FApp / "Setting.ini",
                       ReadAll(FApp / "Setting.ini") + std::string(32 * 1024, ';') + "\r\n");
         },
         16 * 1024, seNotRecorded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.setup();
        const auto before = Snapshot(FRoot.path().toStdString());
        {
            std::optional<TFileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit.emplace(c.fileSizeLimit);
            EXPECT_EQ(Run(), c.exit);
        }
        EXPECT_FALSE(FMessage.isEmpty());
        EXPECT_EQ(Snapshot(FRoot.path().toStdString()), before);
        EXPECT_EQ(UpdateID(), "5");
        EXPECT_EQ(StartedVersion(), "old old\n");
        fs::remove_all(FApp);
        fs::remove_all(FWork);
    }
}

// The companion killed at random moments while it replaces a version of many files: each file
// is wholly old or wholly new, and the next start settles the folder to a whole version that
// runs: the tool's start to the old one (or the new one when all its files were in place),
// the next companion to the new one. Half the kills are timed from the first trace of the
// replacement (its journal), half from the staging of its last file ("version.txt"), right
// before the swaps, so that both the staging and the swaps are hit.
TEST_F(SelfUpdaterTest, KilledDuringItsRenamesTheNextStartRecovers) {
    const fs::path journal = FApp / TFileReplacement::JournalName;
    const fs::path lastStaged = FApp / (std::string("version.txt") + TFileReplacement::NewSuffix);
    std::map<std::string, std::string> oldFiles, newFiles;
    auto prepare = [&] {
        // A tool that a companion had just started may still be writing into its folder.
        std::error_code busy;
        for (int i = 0; i < 100 && (fs::remove_all(FApp, busy), busy); ++i)
            std::this_thread::sleep_for(20ms);
        fs::remove_all(FWork);
        SetUp();
        std::mt19937 random(3);
        for (int i = 0; i < 150; ++i) {
            const std::string name = "lib/part" + std::to_string(i) + ".bin";
            std::string oldBytes(4096, 'o'), newBytes(4096, 'n');
            for (size_t k = 0; k < oldBytes.size(); k += 64)
                oldBytes[k] = static_cast<char>(random()),
                newBytes[k] = static_cast<char>(random());
            WriteFile(FApp / name, oldBytes);
            WriteFile(FFiles / name, newBytes);
            oldFiles[name] = oldBytes;
            newFiles[name] = newBytes;
        }
        for (const char* name : {"qxsupporttool", "version.txt", "lib/data.txt"}) {
            oldFiles[name] = ReadAll(FApp / name);
            newFiles[name] = ReadAll(FFiles / name);
        }
        newFiles["lib/added.txt"] = "added";
        newFiles["docs/readme.txt"] = "readme";
    };
    // Which version each file of the update is now: 'o', 'n', or '?' for anything else.
    auto versions = [&] {
        std::string seen;
        for (const auto& [name, content] : newFiles) {
            const bool present = fs::exists(FApp / name);
            const std::string now = present ? ReadAll(FApp / name) : std::string();
            const auto old = oldFiles.find(name);
            if (old == oldFiles.end() ? !present : present && now == old->second)
                seen += 'o';
            else if (present && now == content)
                seen += 'n';
            else
                seen += '?';
        }
        return seen;
    };
    // Runs the program; from the moment trigger appears, waits killAfter and kills it. Returns
    // the exit code (-1 when killed) and, without a kill, the microseconds from the trigger to
    // the end of the replacement (the journal gone).
    auto run = [&](const fs::path& trigger, std::optional<qint64> killAfter) {
        QProcess program;
        program.start(QStringLiteral(QX_AUTOUPDATE_EXE), {});
        EXPECT_TRUE(program.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!fs::exists(trigger) && program.state() == QProcess::Running &&
               timer.elapsed() < 10000)
            program.waitForFinished(0);
        timer.restart();
        qint64 replacing = 0;
        if (killAfter) {
            std::this_thread::sleep_for(std::chrono::microseconds(*killAfter));
            program.kill();
        } else {
            while (fs::exists(journal) && program.state() == QProcess::Running)
                program.waitForFinished(0);
            replacing = timer.nsecsElapsed() / 1000;
        }
        EXPECT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
        const int exit = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        return std::make_pair(exit, replacing);
    };

    // How long the replacement runs from each trigger here.
    qint64 fromJournal = 0, fromSwaps = 0;
    for (int i = 0; i < 2; ++i) {
        prepare();
        const auto [exit, microseconds] = run(i == 0 ? journal : lastStaged, std::nullopt);
        ASSERT_EQ(exit, seDone);
        ASSERT_EQ(WaitForStarted(), "new new\n");
        (i == 0 ? fromJournal : fromSwaps) = microseconds;
    }

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // At least 20 trials, and more until enough kills fell inside the replacement. A kill that
    // came after the end narrows the moments from that trigger: on a loaded machine the
    // measured runs may have been slow ones.
    int leftBehind = 0, mixed = 0;
    for (int trial = 0; trial < 60 && (trial < 20 || leftBehind < 5 || mixed < 2); ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        prepare();
        const bool atSwaps = trial % 4 >= 2;
        qint64& range = atSwaps ? fromSwaps : fromJournal;
        const int killed = run(atSwaps ? lastStaged : journal,
                               std::uniform_int_distribution<qint64>(0, range)(random))
                               .first;
        if (killed != -1)
            range = range * 3 / 4;
        const std::string seen = versions();
        EXPECT_EQ(seen.find('?'), std::string::npos) << seen;
        if (seen.find('o') != std::string::npos && seen.find('n') != std::string::npos)
            ++mixed;
        if (fs::exists(journal))
            ++leftBehind;

        if (trial % 2 == 0) {
            // The tool's start: its own folder settled before anything else.
            std::string error;
            EXPECT_TRUE(RecoverReplacement(FApp.string(), error)) << error;
            const std::string after = versions();
            const bool allOld = after == std::string(after.size(), 'o');
            const bool allNew = after == std::string(after.size(), 'n');
            EXPECT_TRUE(allOld || allNew) << after;
            EXPECT_EQ(StartedVersion(), allNew ? "new new\n" : "old old\n");
            ExpectNoLeftovers();
        } else {
            // The next companion completes the update, or finds it already complete: its work
            // folder gone, or the number already recorded (it then only settles the folder).
            const int exit = run(journal, std::nullopt).first;
            EXPECT_TRUE(exit == seDone || exit == seBadControl || exit == seNotNewer) << exit;
            if (exit == seDone) {
                EXPECT_EQ(WaitForStarted(), "new new\n");
            }
            EXPECT_EQ(versions(), std::string(newFiles.size(), 'n'));
            EXPECT_EQ(UpdateID(), "22");
            ExpectNoLeftovers();
        }
    }
    // Kills that all fell outside the replacement would prove nothing.
    std::cout << "killed with leftovers: " << leftBehind << ", during the swaps: " << mixed << "\n";
    EXPECT_GE(leftBehind, 5);
    EXPECT_GE(mixed, 2);
}
