#pragma once

#include <string>

// Named mutexes shared between processes of one user ("MUT_QXSUPPORTTOOL", "MUTEX_KORVEN7").
// On Windows they are the system's named mutexes of the user's session: a mutex exists while a
// handle to it is open, and the object that created it holds it. Elsewhere:
// A mutex is a lock file in the user's runtime folder ($XDG_RUNTIME_DIR, else
// /tmp/qxsupporttool-<uid>), named after the mutex with every byte other than A-Z, a-z, 0-9,
// "_" and "-" written as %XX, plus ".lock". It is held by an exclusive flock that lasts as
// long as the holder object (or its process). Lock files are left in place: removing one
// while another process opens it would let two holders lock different files.
class NamedMutex {
public:
    // Tries to take the mutex; Held() tells whether it was free.
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

#ifdef _WIN32
    bool Held() const {
        return FMutex != nullptr;
    }

private:
    void* FMutex = nullptr; // the handle of the mutex this object created
#else
    bool Held() const { return FFile >= 0; }

private:
    int FFile = -1;
#endif
};

// True when a holder, in any process including this one, holds the mutex of that name.
bool MutexExists(const std::string& name);

// The path of a per-user object named after name in the user's runtime folder (a private
// folder: $XDG_RUNTIME_DIR, else /tmp/qxsupporttool-<uid>; on Windows "qxsupporttool" in the
// user's temporary folder), with every byte of the name other
// than A-Z, a-z, 0-9, "_" and "-" written as %XX, so no name can leave the folder; empty when
// the name is empty or the folder is missing and cannot be made safely. Lock files and the
// first instance's socket live there.
std::string RuntimeObjectPath(const std::string& name, const std::string& extension);
