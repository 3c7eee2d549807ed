#include "platform/ThreadFolder.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

TThreadWorkingFolder::TThreadWorkingFolder(const std::string& folder) {
    if (unshare(CLONE_FS) != 0)
        return;
    FPrevious = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FPrevious >= 0 && chdir(folder.c_str()) != 0)
        Restore();
}

TThreadWorkingFolder::~TThreadWorkingFolder() {
    Restore();
}

void TThreadWorkingFolder::Restore() {
    if (FPrevious < 0)
        return;
    // Only this thread's working folder is at stake, and it was the entered folder only.
    [[maybe_unused]] const int ignored = fchdir(FPrevious);
    close(FPrevious);
    FPrevious = -1;
}
