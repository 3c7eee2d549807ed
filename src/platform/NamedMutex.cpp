#include "platform/NamedMutex.h"

#include "platform/FileNames.h"
#include "platform/FileOps.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The user's folder for lock files; empty when it is missing and cannot be made safely.
std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return runtime;

    // /tmp is shared: use the folder only when it is a private folder of this user.
    std::string folder = "/tmp/qxsupporttool-" + std::to_string(getuid());
    return MakePrivateFolder(folder) == TFolderState::Ready ? folder : std::string();
}

} // namespace

std::string RuntimeObjectPath(const std::string& name, const std::string& extension) {
    if (name.empty())
        return {};
    std::string folder = RuntimeFolder();
    if (folder.empty())
        return {};
    return folder + "/" + PlainFileName(name) + extension;
}

namespace {

std::string LockFilePath(const std::string& name) {
    return RuntimeObjectPath(name, ".lock");
}

// Lock attempt that survives signals; false with errno set when the lock is taken elsewhere.
bool TryLock(int file, int operation) {
    while (flock(file, operation | LOCK_NB) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

NamedMutex::NamedMutex(const std::string& name) {
    std::string path = LockFilePath(name);
    if (path.empty())
        return;
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return;
    // MutexExists holds a shared lock for an instant; retry briefly so that a mere look by
    // another process is not taken for a holder.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (TryLock(file, LOCK_EX)) {
            FFile = file;
            return;
        }
        if (errno != EWOULDBLOCK)
            break;
        usleep(2000);
    }
    close(file);
}

NamedMutex::~NamedMutex() {
    if (FFile >= 0)
        close(FFile);
}

bool MutexExists(const std::string& name) {
    std::string path = LockFilePath(name);
    if (path.empty())
        return false;
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0)
        return false;
    // A shared lock fails only against a holder's exclusive one, not against other lookers.
    bool held = !TryLock(file, LOCK_SH) && errno == EWOULDBLOCK;
    close(file);
    return held;
}
