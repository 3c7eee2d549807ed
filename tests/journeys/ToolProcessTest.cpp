// The built tool as its own process on the X server, seen from outside: what a screen reader
// reads from it through at-spi, and what it leaves running when it closes.

#include "support/ui/ToolSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

// Every process a test starts carries a mark in its environment, and so does everything those
// start in turn, daemons that leave their parent and session included. The mark finds them all
// however the test ends; the destructor ends them.
class TMarkedProcesses {
public:
    TMarkedProcesses()
        : FMark(QStringLiteral("QX_TEST_MARK=") +
                QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
    ~TMarkedProcesses() {
        for (int signal : {SIGTERM, SIGKILL}) {
            const QStringList left = Running();
            if (left.isEmpty())
                return;
            for (const QString& line : left)
                ::kill(static_cast<pid_t>(line.section(u' ', 0, 0).toInt()), signal);
            if (QTest::qWaitFor([this] { return Running().isEmpty(); }, 3000))
                return;
        }
    }

    // The environment for a process of the test: this one's with the mark and the changes.
    QProcessEnvironment Environment(const QStringList& set, const QStringList& unset = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : unset)
            env.remove(name);
        for (const QString& line : QStringList{FMark} + set)
            env.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        return env;
    }

    // The marked processes still running (zombies left out), as "pid command line".
    QStringList Running() const {
        QStringList found;
        const QByteArray mark = FMark.toUtf8();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const int pid = entry.toInt(&number);
            if (!number || pid == ::getpid())
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(mark))
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            cmdline.open(QIODevice::ReadOnly);
            found << QString::number(pid) + u' ' +
                         QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')).trimmed();
        }
        return found;
    }

private:
    QString FMark;
};

// A private session bus for the test; at-spi's bus and registry start on it when asked.
QString StartSessionBus(QProcess& bus, const TMarkedProcesses& marked, const QString& runtime) {
    bus.setProcessEnvironment(marked.Environment({QStringLiteral("XDG_RUNTIME_DIR=") + runtime}));
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted() || !bus.waitForReadyRead(10000))
        return {};
    return QString::fromUtf8(bus.readLine()).trimmed();
}

// The sandboxed tool with the sample account on the current version, after its first start.
struct TToolRun {
    TToolSandbox Sandbox;
    QString Runtime;

    TToolRun() {
        Runtime = Sandbox.Root() + QStringLiteral("/run");
        QDir().mkpath(Runtime);
        QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Sandbox.WriteSettings({QStringLiteral("UserID=qxuser"), QStringLiteral("UserPW=qxpass"),
                               QStringLiteral("UpdateID=1001"), QStringLiteral("FirstBoot=0")});
        Sandbox.InstallProduct(QStringLiteral("Korven9"));
        Sandbox.InstallProduct(QStringLiteral("Lintra"));
    }

    // Started with the given environment; true once the start-up sequence has checked the
    // account, which comes after the page buttons.
    bool Start(QProcess& tool, const QProcessEnvironment& env) {
        tool.setProcessEnvironment(env);
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral(QX_TOOL_EXE), {});
        return tool.waitForStarted() &&
               QTest::qWaitFor(
                   [&] { return Sandbox.RequestCount(QStringLiteral("/action.php")) > 0; }, 60000);
    }
};

// Closes the process's top-level windows as a window manager's close box does.
bool CloseWindowsOf(qint64 pid) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid),
                  QStringLiteral("--name"), QStringLiteral("\\[")});
    if (!search.waitForFinished(10000))
        return false;
    const QStringList windows =
        QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (windows.isEmpty() || xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto atom = [connection](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection,
                                  xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    for (const QString& window : windows) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window.toUInt();
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
    xcb_disconnect(connection);
    return true;
}

// Ends the tool: its window is closed as a user closes it, asked again now and then (without a
// window manager a close request can go unanswered while the window is busy), and the process
// is terminated if it is still there after that.
void EndTool(QProcess& tool) {
    for (int attempt = 0; attempt < 5 && tool.state() != QProcess::NotRunning; ++attempt) {
        CloseWindowsOf(tool.processId());
        tool.waitForFinished(3000);
    }
    if (tool.state() != QProcess::NotRunning) {
        tool.terminate();
        if (!tool.waitForFinished(10000)) {
            tool.kill();
            tool.waitForFinished();
        }
    }
}

} // namespace

// A screen reader's view of the tool: every control a user can act on has a name and a role,
// and Tab goes through the controls on screen in the order they are seen, on the information
// panel shown at start, the update and product pages, the options dialog, the inquiry panel
// and an information page.
TEST(ToolProcess, ScreenReadersFindEveryControlNamedAndTabFollowsTheScreen) {
    TMarkedProcesses marked;
    TToolRun run;
    QProcess bus;
    const QString address = StartSessionBus(bus, marked, run.Runtime);
    ASSERT_FALSE(address.isEmpty()) << "no session bus";
    const QStringList busEnv{QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address,
                             QStringLiteral("XDG_RUNTIME_DIR=") + run.Runtime};

    QProcess tool;
    ASSERT_TRUE(run.Start(
        tool, marked.Environment(busEnv +
                                 QStringList{QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"),
                                             QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")})))
        << "the tool did not reach its account check";

    QProcess reader;
    reader.setProcessEnvironment(marked.Environment(busEnv));
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QX_SOURCE_DIR "/tests/journeys/accessibility_check.py"),
                  QString::number(tool.processId()),
                  // the update page, the product page (its header image), the options
                  // dialog, the inquiry panel and a page panel with its browser
                  QStringLiteral("アップデート更新"),
                  QStringLiteral("ソフトウェアの状態を確認し、設定を変更できます"),
                  QStringLiteral("各種設定"), QStringLiteral("お問い合わせ"),
                  QStringLiteral("操作説明")});
    ASSERT_TRUE(reader.waitForStarted());
    const bool finished = reader.waitForFinished(120000);
    const QString report = QString::fromUtf8(reader.readAll());
    ASSERT_TRUE(finished) << "the at-spi check did not end:\n" << S(report);
    EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(reader.exitCode(), 0) << S(report);
    EndTool(tool);
}

// Started without a session bus, the tool starts none that outlives it: when it has ended,
// nothing it started runs on.
TEST(ToolProcess, LeavesNoProcessBehindWithoutSessionBus) {
    TMarkedProcesses marked;
    TToolRun run;
    QProcess tool;
    ASSERT_TRUE(
        run.Start(tool, marked.Environment({QStringLiteral("XDG_RUNTIME_DIR=") + run.Runtime,
                                            QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")},
                                           {QStringLiteral("DBUS_SESSION_BUS_ADDRESS")})))
        << "the tool did not reach its account check";
    EndTool(tool);
    // Helpers notice their parent's end at once; give them a moment all the same.
    [[maybe_unused]] const bool gone =
        QTest::qWaitFor([&] { return marked.Running().isEmpty(); }, 3000);
    const QStringList left = marked.Running();
    EXPECT_TRUE(left.isEmpty()) << "still running:\n" << S(left.join(u'\n'));
}
