/*
 * Answers where the program's files live and what a path names, asking the environment, /proc and
 * stat afresh on each call. Nothing is cached, so a changed variable shows in the next result.
 * Folder results end in "/", so a caller can append a file name directly.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

namespace Paths {

std::string TempFolder() {
    std::string folder = Environment("TMPDIR");
    // With TMPDIR=/var/tmp and user id 1000 this gives /var/tmp/qxsupporttool-1000/.
    return WithSlash(folder.empty() ? "/tmp" : folder) + "qxsupporttool-" +
           std::to_string(::geteuid()) + "/";
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "/proc/self/exe");
        // readlink cuts a long target silently and adds no terminator. A result that fills the
        // buffer may therefore be cut, and is read again with twice the room.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramFolder() {
    std::string folder = Environment("QX_PROGRAM_DIR");
    if (!folder.empty())
        return WithSlash(folder);
    const std::string exe = ExecutablePath();
    // The + 1 keeps the slash: /opt/qx/tool gives /opt/qx/.
    return exe.substr(0, exe.rfind('/') + 1);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserSessionBus() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return {};
    return "unix:path=" + socket;
}

} // namespace Paths
