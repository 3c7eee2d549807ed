#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Lowers the open-file limit for one scope to the lowest free descriptor, so that opening or
// creating any file fails with EMFILE, also for root. Only for code that runs on this thread
// alone while the limit holds.
class TOpenFileLimit {
public:
    TOpenFileLimit() {
        ::getrlimit(RLIMIT_NOFILE, &FOld);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit lowered = FOld;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~TOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &FOld); }
    TOpenFileLimit(const TOpenFileLimit&) = delete;
    TOpenFileLimit& operator=(const TOpenFileLimit&) = delete;

private:
    rlimit FOld;
};
