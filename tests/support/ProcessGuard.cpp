#include "support/ProcessGuard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

// The longest the watchdog goes on finding processes (ones that fork while it kills).
constexpr int kKillPasses = 100;
constexpr useconds_t kPassPauseUs = 20000;

bool HasToken(const std::string& value, const std::string& token) {
    for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(':', start);
        if (end == std::string::npos)
            end = value.size();
        if (value.compare(start, end - start, token) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The value of the guard's variable in the environment the process was started with.
std::string StartVariable(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    const std::string prefix = std::string(ProcessGuard::kVariable) + "=";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0)
            return text.substr(start + prefix.size(), end - start - prefix.size());
        start = end + 1;
    }
    return {};
}

// The number of processes killed; one killed but not yet collected by its parent is seen again.
int KillMarked(const std::string& token) {
    std::set<pid_t> killed;
    for (int pass = 0; pass < kKillPasses; ++pass) {
        const std::vector<pid_t> marked = ProcessGuard::Marked(token);
        if (marked.empty())
            break;
        for (pid_t pid : marked)
            if (::kill(pid, SIGKILL) == 0)
                killed.insert(pid);
        ::usleep(kPassPauseUs);
    }
    return static_cast<int>(killed.size());
}

[[noreturn]] void RunWatchdog(int pipeEnd, const std::string& token) {
    // Out of the test's session, so that what ends the test's process tree (a terminal's
    // interrupt, CTest's time-out kill) leaves the watchdog to finish its work.
    ::setsid();
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // No descriptor of the test stays open through the watchdog but its error output.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(pipeEnd, 3);
    ::close_range(4, ~0U, 0);
    // Nobody writes: the read returns when the last copy of the write end has closed.
    for (;;) {
        char byte;
        const ssize_t n = ::read(3, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    const int killed = KillMarked(token);
    if (killed > 0)
        std::fprintf(stderr, "test process guard: ended %d process(es) left running by pid %s\n",
                     killed, token.c_str());
    ::_exit(0);
}

} // namespace

std::vector<pid_t> ProcessGuard::Marked(const std::string& token) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        if (HasToken(StartVariable(static_cast<pid_t>(pid)), token))
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

void ProcessGuard::Install() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The pid names the program in messages; the time keeps a token from an earlier program
    // with the same pid apart.
    const std::string token = std::to_string(::getpid()) + "." + std::to_string(now.tv_sec) + "." +
                              std::to_string(now.tv_nsec);
    const char* inherited = std::getenv(kVariable);
    const std::string value =
        inherited && *inherited ? std::string(inherited) + ":" + token : token;
    ::setenv(kVariable, value.c_str(), 1);

    // The write end stays with this process alone: closed on exec, so no helper keeps it open.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("test process guard: pipe");
        return;
    }
    const pid_t watchdog = ::fork();
    if (watchdog == 0) {
        ::close(ends[1]);
        RunWatchdog(ends[0], token);
    }
    if (watchdog < 0)
        std::perror("test process guard: fork");
    ::close(ends[0]);
}
