#include "pages/ui/WebBrowserEx.h"
#include "support/ProcessGuard.h"
#include "support/RefServer.h"
#include "support/ui/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <spawn.h>
#include <string>

extern char** environ;

namespace {

struct TProcessInfo {
    pid_t Parent = 0;
    char State = 0;
    unsigned long long StartTime = 0;
};

// pid, parent, state and start time from /proc/<pid>/stat; false when the process is gone.
bool ReadStat(pid_t pid, TProcessInfo& info) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // The command in parentheses may hold blanks; the fields after it are plain.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return false;
    info.State = fields[0].isEmpty() ? 0 : fields[0][0];
    info.Parent = fields[1].toInt();
    info.StartTime = fields[19].toULongLong();
    return true;
}

std::map<pid_t, TProcessInfo> AllProcesses() {
    std::map<pid_t, TProcessInfo> all;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        TProcessInfo info;
        if (number && ReadStat(pid, info))
            all[pid] = info;
    }
    return all;
}

QString CommandLine(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' ')).trimmed();
}

// The processes below root, and those carrying the token, with their start times (a pid that
// comes back for another process is not the same process).
std::map<pid_t, unsigned long long> HelpersOf(pid_t root, const std::string& token) {
    const std::map<pid_t, TProcessInfo> all = AllProcesses();
    std::map<pid_t, unsigned long long> found;
    for (pid_t pid : ProcessGuard::Marked(token))
        if (all.count(pid) && pid != root)
            found[pid] = all.at(pid).StartTime;
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [pid, info] : all)
            if ((info.Parent == root || found.count(info.Parent)) && !found.count(pid) &&
                pid != root) {
                found[pid] = info.StartTime;
                grown = true;
            }
    }
    return found;
}

// Those of the helpers still running (a zombie has ended).
std::map<pid_t, unsigned long long>
StillRunning(const std::map<pid_t, unsigned long long>& helpers) {
    std::map<pid_t, unsigned long long> running;
    for (const auto& [pid, start] : helpers) {
        TProcessInfo info;
        if (ReadStat(pid, info) && info.StartTime == start && info.State != 'Z')
            running[pid] = start;
    }
    return running;
}

// Set in the environment of the copy of this program that the test below starts and ends.
constexpr const char* kChildMode = "QX_HELPER_PROCESSES_CHILD";

// The copy of the program: a reference server with its workers, a browser with its helper
// processes and a tool started detached, then the end the test asks for.
void StartHelpersAndWaitToBeEnded() {
    RefServer server;
    ToWebBrowserEx browser(nullptr);
    browser.resize(400, 300);
    bool loaded = false;
    QObject::connect(&browser, &ToWebBrowserEx::DocumentComplete, [&] { loaded = true; });
    browser.show();
    browser.Navigate(server.BaseUrl() + QStringLiteral("/QXupdate.php"));
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 60000));
    // A tool started as the self-update starts the companion: spawned into a session of its own.
    posix_spawnattr_t attributes;
    ASSERT_EQ(posix_spawnattr_init(&attributes), 0);
    ASSERT_EQ(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID), 0);
    pid_t tool = 0;
    char sleep[] = "sleep", seconds[] = "600";
    char* arguments[] = {sleep, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&tool, "sleep", nullptr, &attributes, arguments, environ), 0);
    posix_spawnattr_destroy(&attributes);
    std::cout << "ready" << std::endl;
    std::string word;
    std::getline(std::cin, word);
    if (word == "abort")
        std::abort();
    // As a sanitizer report ends a program: at once, without destructors.
    std::_Exit(1);
}

} // namespace

// However a test program ends, the servers and helpers it started end with it.
TEST(HelperProcesses, EndWithTheTestProgram) {
    if (qEnvironmentVariableIsSet(kChildMode)) {
        StartHelpersAndWaitToBeEnded();
        return;
    }
    struct TCase {
        const char* Name;
        int Signal;       // sent to the program; 0: it ends itself on the word
        const char* Word; // written to the program once its helpers run
    };
    const TCase cases[] = {
        {"killed", SIGKILL, ""},
        {"aborted", 0, "abort"},
        {"ended at once", 0, "exit"},
    };
    int run = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string token =
            "helpers-" + std::to_string(::getpid()) + "-" + std::to_string(++run);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ProcessGuard::kVariable),
                   env.value(QString::fromLatin1(ProcessGuard::kVariable)) + u':' +
                       QString::fromStdString(token));
        QProcess program;
        env.insert(QString::fromLatin1(kChildMode), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=HelperProcesses.EndWithTheTestProgram")});
        ASSERT_TRUE(program.waitForStarted());
        const pid_t pid = static_cast<pid_t>(program.processId());
        QByteArray output;
        ASSERT_TRUE(WaitFor(
            [&] {
                output += program.readAllStandardOutput();
                return output.contains("ready\n") || program.state() == QProcess::NotRunning;
            },
            120000));
        ASSERT_EQ(program.state(), QProcess::Running) << "the program ended before its helpers ran";

        const std::map<pid_t, unsigned long long> helpers = HelpersOf(pid, token);
        int servers = 0, browsers = 0, tools = 0;
        for (const auto& [helper, start] : helpers) {
            const QString command = CommandLine(helper);
            const QString name = QFileInfo(command.section(u' ', 0, 0)).fileName();
            servers += name == QStringLiteral("php");
            browsers += name == QStringLiteral("QtWebEngineProcess");
            tools += name == QStringLiteral("sleep");
        }
        // The server and its four workers, the browser's zygotes and page process, the tool.
        EXPECT_EQ(servers, 5);
        EXPECT_GE(browsers, 2);
        EXPECT_EQ(tools, 1);

        if (c.Signal)
            ::kill(pid, c.Signal);
        else
            program.write(QByteArray(c.Word) + "\n");
        ASSERT_TRUE(program.waitForFinished(60000));
        const bool ended = WaitFor(
            [&] { return StillRunning(helpers).empty() && ProcessGuard::Marked(token).empty(); },
            20000);
        EXPECT_TRUE(ended);
        if (!ended) {
            for (const auto& [helper, start] : StillRunning(helpers)) {
                ADD_FAILURE() << "left running: " << helper << " "
                              << CommandLine(helper).toStdString();
                ::kill(helper, SIGKILL);
            }
            for (pid_t helper : ProcessGuard::Marked(token))
                ::kill(helper, SIGKILL);
        }
    }
}
