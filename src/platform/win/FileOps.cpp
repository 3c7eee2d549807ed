#include "platform/FileOps.h"

#include "platform/win/WinText.h"

#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace fs = std::filesystem;

// Folders the tool makes lie in the user's profile, whose permissions their new folders
// inherit: only the user (with the system and administrators) may enter them. So a folder is
// judged by what stands at its name only; owner and permissions are not checked here.
namespace {

fs::path PathOf(const std::string& utf8) {
    return fs::path(WinText::FromUtf8(utf8));
}

std::string Text(const fs::path& path) {
    return WinText::ToUtf8(path.wstring());
}

// The system's messages come in the user's language, as UTF-8 like every text of the layer.
std::string Reason(const std::error_code& code) {
    if (code.category() == std::system_category())
        return WinText::ErrorMessage(static_cast<unsigned long>(code.value()));
    return code.message();
}

bool Fail(std::string& error, const fs::path& path, const std::string& reason) {
    error = Text(path) + ": " + reason;
    return false;
}

// "dir/" would name the folder a link points to instead of the link itself.
fs::path WithoutSlash(const std::string& folder) {
    fs::path path = PathOf(folder);
    while (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    return path;
}

void MakeParents(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path ||
        GetFileAttributesW(parent.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    MakeParents(parent);
    CreateDirectoryW(parent.c_str(), nullptr);
}

TFolderState MakeFolder(const std::string& folder, bool withParents) {
    const fs::path path = WithoutSlash(folder);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() == ERROR_PATH_NOT_FOUND &&
        withParents) {
        MakeParents(path);
        CreateDirectoryW(path.c_str(), nullptr);
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return TFolderState::NotCreated;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) // a symbolic link or a junction
        return TFolderState::Link;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TFolderState::NotCreated;
    return TFolderState::Ready;
}

bool IsLink(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

bool CopyFolderContents(const std::string& sourceFolder, const std::string& destFolder,
                        std::string& error) {
    const fs::path source = PathOf(sourceFolder);
    const fs::path dest = PathOf(destFolder);
    std::error_code code;
    if (!fs::is_directory(source, code))
        return Fail(error, source, code ? Reason(code) : "not a folder");
    fs::create_directories(dest, code);
    if (code)
        return Fail(error, dest, Reason(code));

    fs::recursive_directory_iterator entry(source, code);
    for (; !code && entry != fs::recursive_directory_iterator(); entry.increment(code)) {
        const fs::file_status status = entry->symlink_status(code);
        if (code)
            return Fail(error, entry->path(), Reason(code));
        const fs::path target = dest / entry->path().lexically_relative(source);
        if (IsLink(entry->path()))
            return Fail(error, entry->path(), "not a plain file or folder");
        if (fs::is_directory(status)) {
            fs::create_directory(target, code);
        } else if (fs::is_regular_file(status)) {
            // The library's copy_file refuses to overwrite on this system.
            if (!CopyFileW(entry->path().c_str(), target.c_str(), FALSE))
                code.assign(static_cast<int>(GetLastError()), std::system_category());
        } else {
            return Fail(error, entry->path(), "not a plain file or folder");
        }
        if (code)
            return Fail(error, target, Reason(code));
    }
    if (code)
        return Fail(error, source, Reason(code));
    return true;
}

bool DeleteFolder(const std::string& folder, std::string& error) {
    const fs::path path = WithoutSlash(folder);
    std::error_code code;
    fs::remove_all(path, code);
    if (code)
        return Fail(error, path, Reason(code));
    return true;
}

TFolderState MakePrivateFolder(const std::string& folder) {
    return MakeFolder(folder, true);
}

TFolderState MakeOwnFolder(const std::string& folder) {
    return MakeFolder(folder, false);
}

bool MakeFreshFolder(const std::string& folder, std::string& error) {
    if (!DeleteFolder(folder, error))
        return false;
    const fs::path path = WithoutSlash(folder);
    if (!CreateDirectoryW(path.c_str(), nullptr))
        return Fail(error, path, WinText::ErrorMessage(GetLastError()));
    return true;
}

// The descriptor is the C runtime's, as the callers write through it; not inherited by programs
// the tool starts.
int CreateFreshFile(const std::string& path) {
    const std::wstring name = WinText::FromUtf8(path);
    if (!DeleteFileW(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        errno = EACCES;
        return -1;
    }
    return _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
