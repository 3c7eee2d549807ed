#include "platform/Process.h"

#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// posix_spawn's file actions, released on every path.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&FActions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions{};
};

// Collects the ended child on a thread of its own, so it never lingers as a zombie.
void CollectWhenEnded(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Starts exeName in workFolder with the arguments; the child's id, or -1.
pid_t Spawn(const std::string& exeName, const std::vector<std::string>& args,
            const std::string& workFolder, short flags) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(exeName, error))
        return -1;

    SpawnActions actions;
    if (posix_spawn_file_actions_addchdir_np(actions.get(), workFolder.c_str()) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0)
        return -1;

    // The child changes folder before it starts the program: a relative name would then
    // point elsewhere than the file tested above.
    std::string program = std::filesystem::absolute(exeName, error).string();
    if (error)
        return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return -1;
    pid_t child = -1;
    if (posix_spawnattr_setflags(&attributes, flags) != 0 ||
        posix_spawn(&child, program.c_str(), actions.get(), &attributes, argv.data(), environ) != 0)
        child = -1;
    posix_spawnattr_destroy(&attributes);
    return child;
}

} // namespace

bool StartDetached(const std::string& exeName, const std::string& workFolder) {
    const pid_t child = Spawn(exeName, {}, workFolder, POSIX_SPAWN_SETSID);
    if (child < 0)
        return false;
    CollectWhenEnded(child);
    return true;
}

bool SpawnAndWait(const std::string& exeName, const std::vector<std::string>& args,
                  const std::string& workFolder, const std::function<bool()>& keepWaiting) {
    int ignored = 0;
    return SpawnAndWait(exeName, args, workFolder, keepWaiting, ignored);
}

bool SpawnAndWait(const std::string& exeName, const std::vector<std::string>& args,
                  const std::string& workFolder, const std::function<bool()>& keepWaiting,
                  int& exitCode) {
    const pid_t child = Spawn(exeName, args, workFolder, 0);
    if (child < 0)
        return false;

    for (;;) {
        int status = 0;
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            return true;
        }
        if (ended < 0 && errno != EINTR) {
            exitCode = -1; // collected elsewhere: the status is gone
            return true;
        }
        usleep(50'000);
        if (keepWaiting && !keepWaiting()) {
            // The program is not stopped half way; it is collected when it ends.
            CollectWhenEnded(child);
            return false;
        }
    }
}
