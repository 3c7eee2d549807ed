#include "platform/OpenBeneath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel has no openat2 (before 5.6, or refused by a seccomp filter): found once.
std::atomic<bool> gNoOpenat2{false};

// Why a part could not be opened without following it: ELOOP when it is a link, whatever
// open said (O_DIRECTORY may tell of a link as ENOTDIR).
int ReasonAt(int folder, const std::string& part, int error) {
    struct stat st;
    if (::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ELOOP;
    return error;
}

} // namespace

int OpenBeneathByWalk(int root, const std::string& path, int flags, mode_t mode) {
    if (!path.empty() && path.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    int folder = root;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end - start);
        const bool last = end == std::string::npos;
        if (part == "..") {
            if (folder != root)
                ::close(folder);
            errno = EXDEV;
            return -1;
        }
        int opened;
        if (last) {
            opened = ::openat(folder, part.empty() ? "." : part.c_str(),
                              flags | O_NOFOLLOW | O_CLOEXEC, mode);
        } else if (part.empty() || part == ".") {
            start = end + 1;
            continue;
        } else {
            opened =
                ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int error = opened < 0 ? ReasonAt(folder, part, errno) : 0;
        if (folder != root)
            ::close(folder);
        if (opened < 0) {
            errno = error;
            return -1;
        }
        if (last)
            return opened;
        folder = opened;
        start = end + 1;
    }
}

namespace {

long Openat2(int root, const std::string& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<__u64>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long opened;
    do
        opened = ::syscall(SYS_openat2, root, path.empty() ? "." : path.c_str(), &how, sizeof how);
    while (opened < 0 && errno == EINTR);
    return opened;
}

} // namespace

int OpenBeneath(int root, const std::string& path, int flags, mode_t mode) {
    if (!gNoOpenat2.load(std::memory_order_relaxed)) {
        const long opened = Openat2(root, path, flags, mode);
        if (opened >= 0)
            return static_cast<int>(opened);
        if (errno == ENOTDIR && (flags & O_DIRECTORY) != 0) {
            // A link at the end, asked for as a folder, is told of as "not a folder": the
            // link itself, opened as a path, says which.
            const long link = Openat2(root, path, O_PATH, 0);
            struct stat st;
            const bool isLink =
                link >= 0 && ::fstat(static_cast<int>(link), &st) == 0 && S_ISLNK(st.st_mode);
            if (link >= 0)
                ::close(static_cast<int>(link));
            errno = isLink ? ELOOP : ENOTDIR;
            return -1;
        }
        if (errno != ENOSYS)
            return -1;
        gNoOpenat2.store(true, std::memory_order_relaxed);
    }
    return OpenBeneathByWalk(root, path, flags, mode);
}
