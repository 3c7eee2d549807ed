#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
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

} // namespace

void ReplaceFileAtomically(const std::string& fileName, const std::string& contents) {
    // The temporary file lies in the target's folder so that the rename cannot cross file
    // systems; the name carries the process id and a counter so concurrent savers never share.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    while (fd < 0) {
        temp =
            fileName + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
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
