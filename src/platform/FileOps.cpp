#include "platform/FileOps.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool Fail(std::string& error, const fs::path& path, const std::string& reason) {
    error = path.string() + ": " + reason;
    return false;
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
    for (; !code && entry != fs::recursive_directory_iterator(); entry.increment(code)) {
        const fs::file_status status = entry->symlink_status(code);
        if (code)
            return Fail(error, entry->path(), code.message());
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
    // "dir/" would name the folder a link points to instead of the link itself.
    fs::path path(folder);
    while (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    std::error_code code;
    fs::remove_all(path, code);
    if (code)
        return Fail(error, path, code.message());
    return true;
}
