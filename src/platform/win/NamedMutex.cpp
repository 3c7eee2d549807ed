#include "platform/NamedMutex.h"

#include "platform/FileNames.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "platform/win/WinText.h"

#include <windows.h>

// Whoever creates the mutex holds it, as long as its handle stays open; a second creator finds
// it existing and lets it go again. Ownership in the wait sense is not used: a mutex that one
// thread owns is free again for that same thread, which would let a second holder in this
// process through.
NamedMutex::NamedMutex(const std::string& name) {
    if (name.empty())
        return;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, WinText::FromUtf8(name).c_str());
    if (mutex == nullptr)
        return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return;
    }
    FMutex = mutex;
}

NamedMutex::~NamedMutex() {
    if (FMutex)
        CloseHandle(FMutex);
}

bool MutexExists(const std::string& name) {
    if (name.empty())
        return false;
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, WinText::FromUtf8(name).c_str());
    if (mutex == nullptr)
        return false;
    CloseHandle(mutex);
    return true;
}

std::string RuntimeObjectPath(const std::string& name, const std::string& extension) {
    if (name.empty())
        return {};
    const std::string folder = Paths::TempFolder();
    if (MakePrivateFolder(folder) != TFolderState::Ready)
        return {};
    return folder + PlainFileName(name) + extension;
}
