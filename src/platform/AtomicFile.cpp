#include "platform/AtomicFile.h"

#include "platform/FileNames.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& fileName) {
    throw std::system_error(error, std::generic_category(), fileName);
}

std::string FolderOf(const std::string& fileName) {
    std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

// False with errno set when a write fails.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    return true;
}

// Removes what killed saves left beside fileName: temporary files of this user whose process
// no longer runs. A running process's file (a save in progress, or a new process that got the
// same id) is kept; so is anything that is not a plain file. Best effort: a file that cannot
// be removed does not stop the save.
void RemoveStaleTemporaries(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    DIR* dir = ::opendir(FolderOf(fileName).c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const unsigned long long pid = TemporaryNameOwner(entry->d_name, base);
        if (pid == 0 || pid > INT_MAX || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

void ReplaceFileAtomically(const std::string& fileName, const std::string& contents) {
    RemoveStaleTemporaries(fileName);
    // The temporary file lies in the target's folder so that the rename cannot cross file
    // systems; the name carries the process id and a counter so concurrent savers never share.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    while (fd < 0) {
        temp = TemporaryName(fileName, static_cast<unsigned long long>(::getpid()), counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            ThrowErrno(errno, fileName);
    }
    auto fail = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        ThrowErrno(error, fileName);
    };
    struct stat old;
    if (::stat(fileName.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        fail(errno);
    if (!WriteAll(fd, contents) || ::fsync(fd) != 0)
        fail(errno);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0 || ::rename(temp.c_str(), fileName.c_str()) != 0)
        fail(errno);
    // Makes the rename itself durable. Some file systems refuse fsync on a folder; the new
    // file is in place by now either way, so that is not reported.
    int dir = ::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
