// The tool's own update from start to restart: the built tool, copied into a sandbox program
// folder with its companion, runs as its own process on the X server; its question is answered
// through the X server as a user answers it.

#include "common/Cp932.h"
#include "support/FileBytes.h"
#include "support/ScopedEnv.h"
#include "support/ui/ToolSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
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

} // namespace

TEST(Journey, SelfUpdateReplacesTheToolAndStartsItAgain) {
    TToolSandbox sandbox;
    const QString program = sandbox.ProgramFolder();
    // The tool's mutex and first-instance socket, apart from any other tool on this machine.
    const QString runtime = sandbox.Root() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData());
    // The installed tool: the built programs, side by side with their data.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QX_TOOL_EXE), program + QStringLiteral("qxsupporttool")));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QX_AUTOUPDATE_EXE), program + QStringLiteral("AutoUpdate")));
    sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                           QStringLiteral("UpdateID=1000"), QStringLiteral("FirstBoot=0")});
    const QString control = sandbox.Root() + QStringLiteral("/tmp/qxsupporttool-") +
                            QString::number(::geteuid()) + QStringLiteral("/QXAutoUpdate/ctrl.dat");
    TFolderProcesses stopAtTheEnd(program);

    QProcess tool;
    tool.setProgram(program + QStringLiteral("qxsupporttool"));
    tool.setWorkingDirectory(program);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start();
    ASSERT_TRUE(tool.waitForStarted());
    const pid_t first = static_cast<pid_t>(tool.processId());

    ASSERT_TRUE(ConfirmToolBox(60000)) << "no question about the new version";
    // "ctrl.dat" lives from the end of the download until the companion has finished; read it
    // while the tool closes.
    QByteArray handOff;
    ASSERT_TRUE(QTest::qWaitFor(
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
    ASSERT_TRUE(QTest::qWaitFor(askedWithTheNewNumber, 60000)) << "the tool did not come back";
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
    EXPECT_TRUE(sandbox.ReadProgramFile(QStringLiteral("Setting.ini"))
                    .contains(QStringLiteral("UpdateID=1001")));
    EXPECT_FALSE(QFileInfo::exists(control)) << "the work folder is left behind";
}

// A package of the tool's own update whose signature fails: the user is told which package, the
// tool closes, and nothing is handed to the companion, so the tool stays as it was.
TEST(Journey, SelfUpdateWithABadSignatureChangesNothing) {
    TToolSandbox sandbox;
    const QString program = sandbox.ProgramFolder();
    const QString runtime = sandbox.Root() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData());
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QX_TOOL_EXE), program + QStringLiteral("qxsupporttool")));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QX_AUTOUPDATE_EXE), program + QStringLiteral("AutoUpdate")));
    sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                           QStringLiteral("UpdateID=1000"), QStringLiteral("FirstBoot=0")});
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
