/*
 * Copies, deletes and creates folders and files without following links at the names it is asked
 * to make or remove. MakePrivateFolder and MakeOwnFolder share MakeFolder, which tries to create
 * first and then judges whatever stands there. The functions with an error parameter report
 * through Fail.
 */
#include "platform/FileOps.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Fail(std::string& error, const fs::path& path, const std::string& reason) {
    error = path.string() + ": " + reason;
    return false;
}

// "dir/" would name the folder a link points to instead of the link itself.
fs::path WithoutSlash(const std::string& folder) {
    fs::path path(folder);
    // "a/b/" has an empty last part and becomes "a/b". The root has no relative path, which ends
    // the loop there.
    while (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    return path;
}

// Makes the missing folders above path, the outermost first. Links among the existing ones
// are followed: only the folder itself is checked.
void MakeParents(const fs::path& path) {
    const fs::path parent = path.parent_path();
    // The root is its own parent; without this check the recursion would not end.
    if (parent.empty() || parent == path)
        return;
    struct stat st;
    if (::stat(parent.c_str(), &st) == 0 || errno != ENOENT)
        return;
    MakeParents(parent);
    ::mkdir(parent.c_str(), 0700);
}

// Makes the folder when its name is free and tells what stands there, links not followed.
TFolderState MakeFolder(const std::string& folder, bool withParents, bool closedToOthers) {
    const fs::path path = WithoutSlash(folder);
    // Results other than ENOENT are not acted on, because the lstat below decides: a folder that
    // already existed, or that another process just made, is judged like a new one.
    if (::mkdir(path.c_str(), 0700) != 0 && errno == ENOENT && withParents) {
        MakeParents(path);
        ::mkdir(path.c_str(), 0700);
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return TFolderState::NotCreated;
    if (S_ISLNK(st.st_mode))
        return TFolderState::Link;
    if (!S_ISDIR(st.st_mode))
        return TFolderState::NotCreated;
    if (st.st_uid != ::geteuid())
        return TFolderState::OtherOwner;
    // Any group or other bit counts: 0750 & 077 leaves 050, so the folder is OpenToOthers, while
    // 0700 leaves 0.
    if (closedToOthers && (st.st_mode & 077) != 0)
        return TFolderState::OpenToOthers;
    return TFolderState::Ready;
}

} // namespace

bool CopyFolderContents(const std::string& sourceFolder, const std::string& destFolder,
                        std::string& error) {
    const fs::path source(sourceFolder);
    const fs::path dest(destFolder);
    std::error_code code;
    if (!fs::is_directory(source, code))
        return Fail(error, source, code ? code.message() : "not a folder");
    fs::create_directories(dest, code);
    if (code)
        return Fail(error, dest, code.message());

    fs::recursive_directory_iterator entry(source, code);
    // A failed increment sets code and ends the loop; the check after it reports the failure.
    for (; !code && entry != fs::recursive_directory_iterator(); entry.increment(code)) {
        // The status of the link itself, so that a link reaches the refusal below instead of
        // passing as its target.
        const fs::file_status status = entry->symlink_status(code);
        if (code)
            return Fail(error, entry->path(), code.message());
        // The path below source, carried over to dest. A folder is visited before what it holds,
        // so the target's parent already exists.
        const fs::path target = dest / entry->path().lexically_relative(source);
        if (fs::is_directory(status))
            fs::create_directory(target, code);
        else if (fs::is_regular_file(status))
            fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, code);
        else
            return Fail(error, entry->path(), "not a plain file or folder");
        if (code)
            return Fail(error, target, code.message());
    }
    if (code)
        return Fail(error, source, code.message());
    return true;
}

bool DeleteFolder(const std::string& folder, std::string& error) {
    const fs::path path = WithoutSlash(folder);
    std::error_code code;
    fs::remove_all(path, code);
    if (code)
        return Fail(error, path, code.message());
    return true;
}

TFolderState MakePrivateFolder(const std::string& folder) {
    return MakeFolder(folder, true, true);
}

TFolderState MakeOwnFolder(const std::string& folder) {
    return MakeFolder(folder, false, false);
}

bool MakeFreshFolder(const std::string& folder, std::string& error) {
    if (!DeleteFolder(folder, error))
        return false;
    const fs::path path = WithoutSlash(folder);
    // mkdir fails when something has taken the name since the deletion, so only a folder made here
    // counts as fresh.
    if (::mkdir(path.c_str(), 0700) != 0)
        return Fail(error, path, std::generic_category().message(errno));
    return true;
}

int CreateFreshFile(const std::string& path) {
    // unlink does not remove a folder, so one standing at path ends in -1.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}
