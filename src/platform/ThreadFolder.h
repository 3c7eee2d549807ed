#pragma once

#include <string>

// Makes a folder the calling thread's own working folder for the life of the object, leaving
// the process's working folder, shared by all threads, as it is. The thread gets working folder
// and umask of its own by unsharing its file-system attributes (for good: later changes of the
// process's working folder no longer reach it). Where the system refuses that (some sandboxes
// do), nothing changes and Entered() is false. Windows has no working folder per thread: there
// (win/ThreadFolder.cpp) Entered() is always false.
class TThreadWorkingFolder {
public:
    explicit TThreadWorkingFolder(const std::string& folder);
    ~TThreadWorkingFolder();
    TThreadWorkingFolder(const TThreadWorkingFolder&) = delete;
    TThreadWorkingFolder& operator=(const TThreadWorkingFolder&) = delete;

    bool Entered() const { return FPrevious >= 0; }

private:
    void Restore();

    int FPrevious = -1; // the thread's earlier working folder while entered
};
