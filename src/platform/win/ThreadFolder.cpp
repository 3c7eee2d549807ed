#include "platform/ThreadFolder.h"

// Windows keeps one working folder per process and offers no thread a folder of its own, so the
// folder is never entered: callers then work with full paths, as they must where Entered() is
// false anyway.
TThreadWorkingFolder::TThreadWorkingFolder(const std::string&) {}

TThreadWorkingFolder::~TThreadWorkingFolder() {
    Restore();
}

void TThreadWorkingFolder::Restore() {
    FPrevious = -1;
}
