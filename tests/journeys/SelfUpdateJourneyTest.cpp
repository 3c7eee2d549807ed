// The tool's own update from start to restart: the built tool, copied into a sandbox program
// folder with its companion, runs as its own process on the X server; its question is answered
// through the X server as a user answers it.

#include "common/Cp932.h"
#include "support/FileBytes.h"
#include "support/ScopedEnv.h"
#include "support/TestArchive.h"
#include "support/ui/ToolSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

// The processes running a program whose path starts with the given one: a program, or any
// program of a folder.
QList<pid_t> ProcessesOf(const QString& pathStart) {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry))
                          .symLinkTarget()
                          .startsWith(pathStart))
            found << pid;
    }
    return found;
}

// Stops, when the test ends however it ends, every process started from the sandbox's program
// folder, with the process group each heads (the tool's browser helpers).
class TFolderProcesses {
public:
    explicit TFolderProcesses(QString folder) : FFolder(std::move(folder)) {}
    ~TFolderProcesses() {
        for (int signal : {SIGTERM, SIGKILL}) {
            for (pid_t pid : ProcessesOf(FFolder))
                ::kill(::getpgid(pid) == pid ? -pid : pid, signal);
            if (QTest::qWaitFor([&] { return ProcessesOf(FFolder).isEmpty(); }, 5000))
                return;
        }
    }

private:
    QString FFolder;
};

// One xdotool command; its output lines, empty when it failed or took too long.
QStringList XDoTool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(10000)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Answers the box titled exactly with the application title (the main window's title goes on
// with its level), or the one whose title matches the given pattern, with the Enter key, as a
// user confirms its default button.
bool ConfirmToolBox(int ms, const QString& title = QStringLiteral("ver1\\.03$")) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const QStringList boxes =
            XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), title});
        if (boxes.size() == 1) {
            XDoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), boxes[0]});
            XDoTool({QStringLiteral("key"), QStringLiteral("Return")});
            return true;
        }
        QTest::qWait(100);
    }
    return false;
}

// Runs the tool's own update from start to restart: the tool at command (the program itself or
// a link to it) in the program folder program, the sandbox's settings in that folder. Returns the
// processes running the tool after the restart.
QList<pid_t> SelfUpdateToRestart(TToolSandbox& sandbox, const QString& program,
                                 const QString& command, const QProcessEnvironment& environment) {
    const QString control = sandbox.Root() + QStringLiteral("/tmp/qxsupporttool-") +
                            QString::number(::geteuid()) + QStringLiteral("/QXAutoUpdate/ctrl.dat");
    QProcess tool;
    tool.setProgram(command);
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(program);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start();
    EXPECT_TRUE(tool.waitForStarted());
    const pid_t first = static_cast<pid_t>(tool.processId());

    EXPECT_TRUE(ConfirmToolBox(60000)) << "no question about the new version";
    // "ctrl.dat" lives from the end of the download until the companion has finished; read it
    // while the tool closes.
    QByteArray handOff;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray now = ReadBytes(control);
            if (!now.isEmpty())
                handOff = now;
            return tool.state() == QProcess::NotRunning;
        },
        60000))
        << "the tool did not close";
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    // The package once, and its signature (the sandbox configures the TEST KEY).
    EXPECT_EQ(sandbox.RequestCount(QStringLiteral("/packages/qxtool_1001.zip,")), 1);
    EXPECT_EQ(sandbox.RequestCount(QStringLiteral("/packages/qxtool_1001.zip.minisig,")), 1);
    EXPECT_EQ(Cp932::Decode(handOff).split(QStringLiteral("\r\n")),
              (QStringList{QStringLiteral("MUT_QXSUPPORTTOOL"), program,
                           program + QStringLiteral("qxsupporttool"), QStringLiteral("ini"),
                           program + QStringLiteral("Setting.ini"), QStringLiteral("Global"),
                           QStringLiteral("UpdateID"), QStringLiteral("1001"), QString()}));

    // The companion waits for the tool to end, puts the new files in place and starts the tool
    // again, which asks the server with the new number and is offered nothing.
    const auto askedWithTheNewNumber = [&] {
        for (const QString& line : sandbox.Server().LogLines(QStringLiteral("updatelists.log")))
            if (line.startsWith(QStringLiteral("1063-1001")))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(askedWithTheNewNumber, 60000)) << "the tool did not come back";
    const QList<pid_t> running = ProcessesOf(program + QStringLiteral("qxsupporttool"));
    EXPECT_EQ(running.size(), 1);
    EXPECT_FALSE(running.contains(first));
    for (const QString& line : sandbox.Server().LogLines(QStringLiteral("updatelists.log"))) {
        if (line.startsWith(QStringLiteral("1063-1001"))) {
            EXPECT_TRUE(line.endsWith(u',')) << S(line);
        }
    }
    // With no question in its way, the restarted tool goes on to the account check, which the
    // first run never reached.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sandbox.RequestCount(QStringLiteral("/action.php")) == 1; }, 60000));

    EXPECT_EQ(ReadBytes(program + QStringLiteral("qxtool/version.txt")), "ver1.04\r\n");
    EXPECT_EQ(ReadBytes(program + QStringLiteral("qxtool/doc/changes.txt")), "ver1.04 changes\r\n");
    EXPECT_TRUE(ReadBytes(program + QStringLiteral("Setting.ini")).contains("UpdateID=1001"));
    EXPECT_FALSE(QFileInfo::exists(control)) << "the work folder is left behind";
    return running;
}

// The tool's mutex and first-instance socket, apart from any other tool on this machine.
std::unique_ptr<TScopedEnv> OwnRuntimeFolder(const TToolSandbox& sandbox) {
    const QString runtime = sandbox.Root() + QStringLiteral("/run");
    EXPECT_TRUE(QDir().mkpath(runtime));
    EXPECT_TRUE(
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return std::make_unique<TScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData());
}

// The built programs in the sandbox's program folder, side by side with their data, and the
// settings of a user whose tool is at update 1000.
void InstallBuiltTool(TToolSandbox& sandbox) {
    const QString program = sandbox.ProgramFolder();
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QX_TOOL_EXE), program + QStringLiteral("qxsupporttool")));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QX_AUTOUPDATE_EXE), program + QStringLiteral("AutoUpdate")));
    sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                           QStringLiteral("UpdateID=1000"), QStringLiteral("FirstBoot=0")});
}

// Runs a program to its end within two minutes; true when it succeeded.
bool RunToEnd(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TEST(Journey, SelfUpdateReplacesTheToolAndStartsItAgain) {
    TToolSandbox sandbox;
    const QString program = sandbox.ProgramFolder();
    const auto runtime = OwnRuntimeFolder(sandbox);
    ASSERT_NO_FATAL_FAILURE(InstallBuiltTool(sandbox));
    TFolderProcesses stopAtTheEnd(program);
    SelfUpdateToRestart(sandbox, program, program + QStringLiteral("qxsupporttool"),
                        QProcessEnvironment::systemEnvironment());
}

// Installed for a user as the archive's install script does it and started by its command, the
// tool finds its data in its own folder, and its update replaces the installed program itself:
// the restarted tool is the new build.
TEST(Journey, SelfUpdateReplacesTheInstalledToolAndStartsItAgain) {
    TToolSandbox sandbox;
    const auto runtime = OwnRuntimeFolder(sandbox);
    const QString home = sandbox.Root() + QStringLiteral("/home");
    const QString program = home + QStringLiteral("/.local/share/qxsupporttool/");
    const QString command = home + QStringLiteral("/.local/bin/qxsupporttool");
    // No data folder of the tests: the installed tool keeps its data beside itself.
    TScopedEnv ownFolder("QX_PROGRAM_DIR", nullptr);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("QX_PROGRAM_DIR"));

    const QString tree = sandbox.Root() + QStringLiteral("/tree");
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--install"), QStringLiteral(QX_BUILD_DIR),
                      QStringLiteral("--prefix"), tree},
          QStringList{QStringLiteral("--install"), QStringLiteral(QX_BUILD_DIR),
                      QStringLiteral("--prefix"), tree, QStringLiteral("--component"),
                      QStringLiteral("package")}})
        ASSERT_TRUE(RunToEnd(QStringLiteral(QX_CMAKE), arguments, environment));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(RunToEnd(tree + QStringLiteral("/install"), {}, environment));
    ASSERT_TRUE(QFileInfo(command).isSymLink());

    sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                           QStringLiteral("UpdateID=1000"), QStringLiteral("FirstBoot=0")});
    ASSERT_TRUE(QFile::copy(sandbox.ProgramFolder() + QStringLiteral("Setting.ini"),
                            program + QStringLiteral("Setting.ini")));
    // The second package brings a new build of the tool: this build with a mark at its end,
    // which the loader ignores.
    const QByteArray newBuild = ReadBytes(QStringLiteral(QX_TOOL_EXE)) + "\nQX new build 1001\n";
    sandbox.Server().WriteBytes(
        QStringLiteral("packages/qxtool_1001.zip"),
        TestArchive::Zip({{QStringLiteral("qxtool/version.txt"), "ver1.04\r\n"},
                          {QStringLiteral("qxtool/doc/changes.txt"), "ver1.04 changes\r\n"},
                          {QStringLiteral("qxsupporttool"), newBuild, 0755}}));
    TFolderProcesses stopAtTheEnd(program);

    const QList<pid_t> running = SelfUpdateToRestart(sandbox, program, command, environment);
    EXPECT_EQ(ReadBytes(program + QStringLiteral("qxsupporttool")), newBuild);
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(running[0])).symLinkTarget(),
              program + QStringLiteral("qxsupporttool"));
    // The command and the desktop entry lead to the new build.
    EXPECT_EQ(QFileInfo(command).canonicalFilePath(), program + QStringLiteral("qxsupporttool"));
}

// A package of the tool's own update whose signature fails: the user is told which package, the
// tool closes, and nothing is handed to the companion, so the tool stays as it was.
TEST(Journey, SelfUpdateWithABadSignatureChangesNothing) {
    TToolSandbox sandbox;
    const QString program = sandbox.ProgramFolder();
    const auto runtime = OwnRuntimeFolder(sandbox);
    ASSERT_NO_FATAL_FAILURE(InstallBuiltTool(sandbox));
    // The signature of another package in place of the offered one's.
    sandbox.Server().WriteBytes(QStringLiteral("packages/qxtool_1001.zip.minisig"),
                                ReadBytes(sandbox.Server().DataDir() +
                                          QStringLiteral("/packages/qxtool_1000.zip.minisig")));
    const QString control = sandbox.Root() + QStringLiteral("/tmp/qxsupporttool-") +
                            QString::number(::geteuid()) + QStringLiteral("/QXAutoUpdate/ctrl.dat");
    TFolderProcesses stopAtTheEnd(program);

    QProcess tool;
    tool.setProgram(program + QStringLiteral("qxsupporttool"));
    tool.setWorkingDirectory(program);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start();
    ASSERT_TRUE(tool.waitForStarted());

    ASSERT_TRUE(ConfirmToolBox(60000)) << "no question about the new version";
    ASSERT_TRUE(ConfirmToolBox(60000, QStringLiteral("^エラーが発生しました$")))
        << "the refused package was not reported";
    ASSERT_TRUE(ConfirmToolBox(60000)) << "no word that the update could not be prepared";
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000))
        << "the tool did not close";
    EXPECT_EQ(sandbox.RequestCount(QStringLiteral("/packages/qxtool_1001.zip.minisig,")), 1);
    // The companion was not started: no new files, the update number unchanged, no control
    // file for a later companion either.
    QTest::qWait(1000);
    EXPECT_TRUE(ProcessesOf(program).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("qxtool/version.txt")));
    EXPECT_FALSE(QFileInfo::exists(control));
    const QString settings = sandbox.ReadProgramFile(QStringLiteral("Setting.ini"));
    EXPECT_TRUE(settings.contains(QStringLiteral("UpdateID=1000"))) << S(settings);
}
