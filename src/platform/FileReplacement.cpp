#include "platform/FileReplacement.h"

#include "platform/OpenBeneath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

const char* const TFileReplacement::JournalName = ".qxapply-journal";
const char* const TFileReplacement::NewSuffix = ".qxapply-new";
const char* const TFileReplacement::OldSuffix = ".qxapply-old";

namespace {

using TEntry = TFileReplacement::TEntry;

constexpr const char* kJournalHeader = "QXApply 1";
// The states a journal names. Anything but "complete" is undone on recovery.
constexpr const char* kStaging = "staging";
constexpr const char* kComplete = "complete";
constexpr const char* kUndoing = "undoing";
// The state is set in place, padded to one width: a write of a few bytes within a page is done
// whole or not at all when the process dies, and the entries need not be written again.
constexpr size_t kStateWidth = 8;
constexpr const char* kStatePrefix = "\nstate ";

std::string StateField(const char* state) {
    std::string field(state);
    field.resize(kStateWidth, ' ');
    return field;
}

// A journal lists one line per file of a package; far larger is not one of ours.
constexpr off_t kMaxJournalSize = 64 * 1024 * 1024;

std::string Reason(int errorNumber) {
    return std::strerror(errorNumber);
}

// Why recovery refuses a journal: it leaves it as it is and touches nothing.
constexpr const char* kDamaged = "更新の記録が壊れています";
constexpr const char* kNotPlainFile = "更新の記録が通常のファイルではありません（リンクなど）";
constexpr const char* kMoreNames = "更新の記録にほかの名前（ハードリンク）があります";
constexpr const char* kOtherUsersJournal = "更新の記録が別のユーザーのものです";
constexpr const char* kLinkOnTheWay = "更新の記録が指す場所にリンクがあります：";
constexpr const char* kOtherUsersFile = "更新の記録が指すファイルが別のユーザーのものです：";
// Said of a target folder that other users may write without the sticky bit.
constexpr const char* kSharedFolder =
    "他のユーザーも書き込めるフォルダです（スティッキービットなし）。"
    "そのユーザーはここのファイルをいつでも置き換えられます";

std::string JournalTempName() {
    return std::string(TFileReplacement::JournalName) + ".tmp";
}

std::string JournalPath(const std::string& target) {
    return target + "/" + TFileReplacement::JournalName;
}

std::string JournalTempPath(const std::string& target) {
    return target + "/" + JournalTempName();
}

// A path read from a journal as it may be shown: control characters in the %XX form, so that
// a planted name cannot drive the terminal the message is printed on.
std::string Visible(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080 to U+009F, in UTF-8 0xC2 followed by 0x80 to 0x9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c < 0x20 || c == 0x7F || c1) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c1 ? 0x80 | (text[++i] & 0x1F) : c);
            out += code;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The target folder, opened and locked, and the one user besides this process's whose files
// recovery takes up: the folder's owner, who may change every file in it anyway.
struct TTarget {
    int Folder;
    const std::string& Path; // for messages
    uid_t Owner;

    bool Trusts(uid_t user) const { return user == ::geteuid() || user == Owner; }
};

// "dir/" as "dir", so that the folder itself is opened and named in messages alike.
std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Journal lines hold one path each: a line break in a name must not end the line.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else
            out += c;
    }
    return out;
}

bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::string code = text.substr(i + 1, 2);
        if (code == "25")
            out += '%';
        else if (code == "0A")
            out += '\n';
        else if (code == "0D")
            out += '\r';
        else
            return false;
        i += 2;
    }
    return true;
}

// A relative path that stays inside the target: no empty, "." or ".." part, no NUL.
bool IsInsidePath(const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = relative.find('/', start);
        const std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Removes a name in a folder when it is there; false with errno only for a real failure.
bool RemoveAt(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

// Removes name in folder with all it holds, following no link: a link goes as a name. False
// with errno.
bool RemoveTreeAt(int parent, const std::string& name) {
    const int folder = ::openat(parent, name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (folder < 0)
        return errno == ENOENT || ((errno == ENOTDIR || errno == ELOOP) && RemoveAt(parent, name));
    DIR* const dir = ::fdopendir(folder);
    if (!dir) {
        const int saved = errno;
        ::close(folder);
        errno = saved;
        return false;
    }
    // Names removed while the folder is read may hide others from that reading: read again
    // until a reading removes nothing.
    bool ok = true;
    for (bool removed = true; ok && removed;) {
        removed = false;
        ::rewinddir(dir);
        while (const dirent* const found = ::readdir(dir)) {
            const std::string child = found->d_name;
            if (child == "." || child == "..")
                continue;
            if (::unlinkat(folder, child.c_str(), 0) != 0 &&
                (errno != EISDIR || !RemoveTreeAt(folder, child))) {
                ok = errno == ENOENT;
                if (!ok)
                    break;
            }
            removed = true;
        }
    }
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    return ok && (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void Note(std::string& error, const std::string& path, int errorNumber) {
    if (!error.empty())
        error += "\n";
    error += path + ": " + Reason(errorNumber);
}

bool WriteAll(int file, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(file, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The content of one open file into another: in the kernel where the file systems allow.
// size is what the file held when it was looked at: once that much is copied, the end is not
// asked for again (one system call less per small file).
bool CopyData(int in, int out, off_t size) {
    bool inKernel = true;
    off_t copied = 0;
    for (;;) {
        if (inKernel) {
            if (copied >= size)
                return true;
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0) {
                copied += n;
                continue;
            }
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            inKernel = false;
        }
        char buffer[128 * 1024];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, buffer, static_cast<size_t>(n)))
            return false;
    }
}

// The process's file mode creation mask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t CreationMask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        return static_cast<mode_t>(07777); // unknown: always set the mode explicitly
    }();
    return mask;
}

// Copies the content of the plain file from (in fromFolder) into the open file out, with the
// permission bits given. False with errno.
bool CopyInto(int fromFolder, const std::string& from, int out, mode_t mode, off_t size) {
    const int in = ::openat(fromFolder, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    const bool ok =
        CopyData(in, out, size) && ((mode & CreationMask()) == 0 || ::fchmod(out, mode) == 0);
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

// Closes a file written to; false with errno when the close reports a failed write.
bool CloseWritten(int file, bool ok) {
    const int saved = errno;
    if (::close(file) != 0 && ok)
        return false;
    errno = saved;
    return ok;
}

// Copies the plain file from (in fromFolder) into a new file to (in toFolder; any file at that
// name removed first, never followed). False with errno. Many packages hold thousands of small
// files, so it makes no system call that a plain copy would not need. With written, the copy is
// left open and handed over there once its content is written (the caller closes it); a failed
// close then tells of a failed write.
bool CopyFile(int fromFolder, const std::string& from, int toFolder, const std::string& to,
              mode_t mode, off_t size, int* written = nullptr) {
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = ::openat(toFolder, to.c_str(), kCreate, mode);
    if (out < 0 && errno == EEXIST && RemoveAt(toFolder, to))
        out = ::openat(toFolder, to.c_str(), kCreate, mode);
    if (out < 0)
        return false;
    bool ok = CopyInto(fromFolder, from, out, mode, size);
    if (ok && written)
        *written = out;
    else
        ok = CloseWritten(out, ok);
    if (!ok) {
        const int saved = errno;
        ::unlinkat(toFolder, to.c_str(), 0);
        errno = saved;
    }
    return ok;
}

// Starts the writing to the disk of each staged file that replaces one, on a thread of its own
// while the next files are copied, and closes it. The swap then puts in place files whose
// blocks are allocated and on their way to the disk: after a power cut a file is old or new,
// never empty (ext4 orders such data before the rename that follows it). At most kMaxOpen files
// wait, so that the copy never runs out of file descriptors.
class TWriteBack {
public:
    TWriteBack() {
        try {
            FThread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: each file is handled as it is added.
        }
    }
    ~TWriteBack() { Join(); }
    TWriteBack(const TWriteBack&) = delete;
    TWriteBack& operator=(const TWriteBack&) = delete;

    // file is the open copy made for step.
    void Add(int file, size_t step) {
        if (!FThread.joinable()) {
            WriteAndClose(file, step);
            return;
        }
        std::unique_lock<std::mutex> guard(FLock);
        FRoom.wait(guard, [this] { return FFiles.size() < kMaxOpen; });
        FFiles.push_back({file, step});
        // Woken for a batch: waking it for each small file would cost more than its writing.
        if (FFiles.size() == kBatch)
            FWork.notify_one();
    }

    // Waits until every file is closed. False with the step and errno of the first failed close.
    bool Finish(size_t& step, int& error) {
        Join();
        step = FFailedStep;
        error = FError;
        return FError == 0;
    }

private:
    static constexpr size_t kMaxOpen = 64;
    static constexpr size_t kBatch = 16;

    void Join() {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FDone = true;
        }
        FWork.notify_one();
        if (FThread.joinable())
            FThread.join();
    }

    void Run() {
        std::deque<std::pair<int, size_t>> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(FLock);
                FWork.wait(guard, [this] { return FFiles.size() >= kBatch || FDone; });
                if (FFiles.empty())
                    return;
                batch.swap(FFiles);
                FRoom.notify_one();
            }
            for (const auto& [file, step] : batch)
                WriteAndClose(file, step);
            batch.clear();
        }
    }

    void WriteAndClose(int file, size_t step) {
        // Only a start: a file system that cannot is still copied whole.
        ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (!CloseWritten(file, true) && FError == 0) {
            FError = errno;
            FFailedStep = step;
        }
    }

    std::mutex FLock;
    std::condition_variable FWork, FRoom;
    std::deque<std::pair<int, size_t>> FFiles; // guarded by FLock
    bool FDone = false;                        // guarded by FLock
    int FError = 0;                            // the writer's until it has ended
    size_t FFailedStep = 0;
    std::thread FThread;
};

// Puts the staged file in place of name, whose file stays under the staged name: false with
// errno, ENOSYS when the kernel or the file system cannot exchange two names.
bool Exchange(int folder, const std::string& staged, const std::string& name) {
    if (::renameat2(folder, staged.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP)
        errno = ENOSYS;
    return false;
}

// Copies the plain file from (in fromFolder) into a file without a name in folder and gives it
// the name name only once it is whole: a process that dies part way leaves nothing behind, and
// there is no staged name to rename. False with errno when the copy failed, or when the file
// system or the kernel cannot make or name such files (the caller then stages the file).
bool AddUnnamed(int fromFolder, const std::string& from, int folder, const std::string& name,
                mode_t mode, off_t size) {
    const int out = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (out < 0)
        return false;
    bool ok = CopyInto(fromFolder, from, out, mode, size);
    // Naming an open file takes no privilege since Linux 6.10; before, only through /proc.
    if (ok && ::linkat(out, "", folder, name.c_str(), AT_EMPTY_PATH) != 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(out);
        ok = ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    const bool named = ok;
    ok = CloseWritten(out, ok);
    if (named && !ok) {
        // The name is given but a write failed: the file is not whole.
        const int saved = errno;
        ::unlinkat(folder, name.c_str(), 0);
        errno = saved;
    }
    return ok;
}

// Keeps the file name in folder as name + OldSuffix: a second name for the same file where the
// file system has hard links, else a copy.
bool KeepOld(int folder, const std::string& name) {
    const std::string old = name + TFileReplacement::OldSuffix;
    if (::linkat(folder, name.c_str(), folder, old.c_str(), 0) == 0)
        return true;
    if (errno == EEXIST && RemoveAt(folder, old) &&
        ::linkat(folder, name.c_str(), folder, old.c_str(), 0) == 0)
        return true;
    if (errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
        errno != ENOSYS)
        return false;
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           CopyFile(folder, name, folder, old, st.st_mode & 07777, st.st_size);
}

// One folder beneath an open root kept open for the steps that follow, opened anew when they
// move to another: packages hold thousands of files, and each step then names a file in its
// folder instead of walking its whole path again. No link is followed on the way.
class TOpenFolder {
public:
    explicit TOpenFolder(int root) : FRoot(root) {}
    ~TOpenFolder() { Close(); }
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;

    // The folder relative to the root ("" for the root itself), or -1 with errno (ELOOP where
    // a link is on the way).
    int Open(const std::string& relative) {
        if (relative.empty())
            return FRoot;
        if (FFile >= 0 && relative == FRelative)
            return FFile;
        Close();
        FFile = OpenBeneath(FRoot, relative, O_RDONLY | O_DIRECTORY);
        FRelative = relative;
        return FFile;
    }

private:
    void Close() {
        if (FFile >= 0)
            ::close(FFile);
        FFile = -1;
    }

    int FRoot;
    std::string FRelative;
    int FFile = -1;
};

// An open file or folder, closed when it goes.
struct TDescriptor {
    explicit TDescriptor(int file) : File(file) {}
    ~TDescriptor() {
        if (File >= 0)
            ::close(File);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int File;
};

// "a/b/c" as "a/b" and "c"; "c" as "" and "c".
std::pair<std::string, std::string> SplitPath(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// Notes a step that failed on path; a link on the way is named as such.
void NoteStep(std::string& error, const std::string& path, int errorNumber) {
    if (errorNumber == ELOOP || errorNumber == EXDEV) {
        if (!error.empty())
            error += "\n";
        error += kLinkOnTheWay + Visible(path);
    } else {
        Note(error, path, errorNumber);
    }
}

// Puts the old files back and removes what was added, last entry first; every step is skipped
// when already done, so that it can run again after it was itself cut short. Every path is
// opened beneath the target without following a link, and an old file is put back only when
// it is a plain file of a user the target trusts.
bool Undo(const TTarget& target, const std::vector<TEntry>& entries, std::string& error) {
    bool ok = true;
    TOpenFolder folders(target.Folder);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string path = target.Path + "/" + entry->Relative;
        const auto [folderName, name] = SplitPath(entry->Relative);
        const int folder = folders.Open(folderName);
        if (folder < 0) {
            // A folder that is not there holds nothing of this replacement's.
            if (errno != ENOENT) {
                NoteStep(error, path, errno);
                ok = false;
            }
            continue;
        }
        const std::string added = name + TFileReplacement::NewSuffix;
        const std::string old = name + TFileReplacement::OldSuffix;
        switch (entry->Kind) {
        case TEntry::Folder:
            // A folder that holds something not ours stays; one still under its staged name
            // holds only what this replacement made.
            if (!RemoveTreeAt(folder, added)) {
                Note(error, path + TFileReplacement::NewSuffix, errno);
                ok = false;
            }
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
                errno != ENOTEMPTY && errno != EEXIST) {
                Note(error, path, errno);
                ok = false;
            }
            break;
        case TEntry::Added:
            if (!RemoveAt(folder, added) || !RemoveAt(folder, name)) {
                Note(error, path, errno);
                ok = false;
            }
            break;
        case TEntry::Replaced:
        case TEntry::Swapped: {
            // The old file is still in place, or under the staged name after the exchange, or
            // kept under the old name where there was none (always, in journals of earlier
            // versions, which name no inode). A kept copy may be unfinished: it is used only
            // once the old file has left its place. A kept second name of the file in place is
            // renamed over it to no effect and goes with the unlink below.
            auto holdsOld = [&](const std::string& candidate) {
                struct stat st;
                return entry->Kind == TEntry::Swapped &&
                       ::fstatat(folder, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       st.st_ino == entry->Old;
            };
            if (!holdsOld(name)) {
                const std::string& back = holdsOld(added) ? added : old;
                struct stat st;
                if (::fstatat(folder, back.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    if (!S_ISREG(st.st_mode) || !target.Trusts(st.st_uid)) {
                        if (!error.empty())
                            error += "\n";
                        error += kOtherUsersFile + Visible(path + back.substr(name.size()));
                        ok = false;
                        break;
                    }
                    if (::renameat(folder, back.c_str(), folder, name.c_str()) != 0) {
                        Note(error, path, errno);
                        ok = false;
                        break;
                    }
                }
            }
            if (!RemoveAt(folder, old) || !RemoveAt(folder, added)) {
                Note(error, path, errno);
                ok = false;
            }
            break;
        }
        }
    }
    return ok;
}

// Drops the old files of a replacement whose files are all in place.
bool Finish(const TTarget& target, const std::vector<TEntry>& entries, std::string& error) {
    bool ok = true;
    TOpenFolder folders(target.Folder);
    for (const TEntry& entry : entries) {
        if (entry.Kind == TEntry::Folder)
            continue;
        const std::string path = target.Path + "/" + entry.Relative;
        const auto [folderName, name] = SplitPath(entry.Relative);
        const int folder = folders.Open(folderName);
        if (folder < 0 && errno == ENOENT)
            continue;
        if (folder < 0) {
            NoteStep(error, path, errno);
            ok = false;
        } else if (!RemoveAt(folder, name + TFileReplacement::OldSuffix) ||
                   !RemoveAt(folder, name + TFileReplacement::NewSuffix)) {
            Note(error, path, errno);
            ok = false;
        }
    }
    return ok;
}

// Reads the open journal; "" when it is whole, else why it is refused. Only a plain file of
// this process's user, with no other name, is read: another user may have put it there.
std::string ReadJournal(int file, std::string& state, std::vector<TEntry>& entries) {
    struct stat st;
    if (::fstat(file, &st) != 0 || st.st_size > kMaxJournalSize)
        return kDamaged;
    if (!S_ISREG(st.st_mode))
        return kNotPlainFile;
    if (st.st_uid != ::geteuid())
        return kOtherUsersJournal;
    if (st.st_nlink != 1)
        return kMoreNames;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::read(file, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }

    std::vector<std::string> lines;
    for (size_t start = 0; ok && start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ok = false;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ok = ok && lines.size() >= 3 && lines.front() == kJournalHeader && lines.back() == "end" &&
         lines[1].rfind("state ", 0) == 0;
    if (ok)
        state = lines[1].substr(6, lines[1].find_last_not_of(' ') - 5);
    entries.clear();
    for (size_t i = 2; ok && i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        TEntry entry{TEntry::Folder, {}};
        ok = line.size() > 2 && line[1] == ' ' &&
             (line[0] == TEntry::Folder || line[0] == TEntry::Added ||
              line[0] == TEntry::Replaced || line[0] == TEntry::Swapped);
        size_t path = 2;
        if (ok && line[0] == TEntry::Swapped) {
            // "S <inode number> <path>"
            const size_t blank = line.find(' ', 2);
            ok = blank != std::string::npos && blank > 2 &&
                 line.find_first_not_of("0123456789", 2) == blank && blank - 2 <= 19;
            if (ok) {
                entry.Old = static_cast<ino_t>(std::stoull(line.substr(2, blank - 2)));
                path = blank + 1;
            }
        }
        ok = ok && Unescape(line.substr(path), entry.Relative) && IsInsidePath(entry.Relative);
        entry.Kind = static_cast<TEntry::TKind>(line[0]);
        entries.push_back(std::move(entry));
    }
    return ok ? std::string() : kDamaged;
}

// What the journal's entries meet in the target before anything is done: "" when recovery may
// act on them, else why it is refused. A link where the entries name a folder, or an old file
// that is not a plain file of a user the target trusts, is not one this replacement made.
std::string CheckEntries(const TTarget& target, const std::vector<TEntry>& entries) {
    TOpenFolder folders(target.Folder);
    for (const TEntry& entry : entries) {
        const auto [folderName, name] = SplitPath(entry.Relative);
        const int folder = folders.Open(folderName);
        if (folder < 0 && (errno == ELOOP || errno == EXDEV))
            return kLinkOnTheWay + Visible(target.Path + "/" + folderName);
        if (folder < 0)
            continue; // not there: nothing to do; anything else the step itself reports
        struct stat st;
        if (entry.Kind == TEntry::Folder) {
            if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                return kLinkOnTheWay + Visible(target.Path + "/" + entry.Relative);
            continue;
        }
        if (entry.Kind == TEntry::Added)
            continue;
        for (const char* suffix : {TFileReplacement::NewSuffix, TFileReplacement::OldSuffix}) {
            const std::string kept = name + suffix;
            if (::fstatat(folder, kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                (!S_ISREG(st.st_mode) || !target.Trusts(st.st_uid)))
                return kOtherUsersFile + Visible(target.Path + "/" + entry.Relative + suffix);
        }
    }
    return {};
}

// The target's leftovers, with the folder already locked by the caller. A journal refused is
// left as it is, with its path and the reason in report.
bool RecoverLocked(const TTarget& target, std::string& error, TReplacementReport* report) {
    const std::string journal = JournalPath(target.Path);
    ::unlinkat(target.Folder, JournalTempName().c_str(), 0);
    // Looked at before it is opened: another user's journal may not be readable at all.
    struct stat st;
    if (::fstatat(target.Folder, TFileReplacement::JournalName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        Note(error, journal, errno);
        return false;
    }
    std::string reason;
    if (!S_ISREG(st.st_mode))
        reason = kNotPlainFile;
    else if (st.st_uid != ::geteuid())
        reason = kOtherUsersJournal;
    const TDescriptor file(reason.empty() ? ::openat(target.Folder, TFileReplacement::JournalName,
                                                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)
                                          : -1);
    if (reason.empty() && file.File < 0 && errno != ELOOP) {
        Note(error, journal, errno);
        return false;
    }
    std::string state;
    std::vector<TEntry> entries;
    if (reason.empty())
        reason = file.File < 0 ? kNotPlainFile : ReadJournal(file.File, state, entries);
    if (reason.empty())
        reason = CheckEntries(target, entries);
    if (!reason.empty()) {
        if (!error.empty())
            error += "\n";
        error += journal + ": " + reason;
        if (report) {
            report->RefusedJournal = journal;
            report->RefusalReason = reason;
        }
        return false;
    }
    const bool done =
        state == kComplete ? Finish(target, entries, error) : Undo(target, entries, error);
    if (!done)
        return false;
    if (!RemoveAt(target.Folder, TFileReplacement::JournalName)) {
        Note(error, journal, errno);
        return false;
    }
    return true;
}

// The target folder opened and locked against other replacements, and its owner; -1 with
// error otherwise. The folder itself comes from the settings, not from a package: a link to it
// is followed.
int LockFolder(const std::string& target, uid_t& owner, std::string& error) {
    const int folder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        Note(error, target, errno);
        return -1;
    }
    struct stat st;
    if (::fstat(folder, &st) != 0) {
        Note(error, target, errno);
        ::close(folder);
        return -1;
    }
    owner = st.st_uid;
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::close(folder);
        if (saved == EWOULDBLOCK)
            error = target + ": 別の更新がこのフォルダのファイルを置き換えています";
        else
            Note(error, target, saved);
        return -1;
    }
    return folder;
}

// An item of a package.
struct TItem {
    std::string Relative;
    bool Folder;
    mode_t Mode;
    off_t Size;
};

// Paths compared part by part: a folder's contents come right after it, before "a.txt" comes
// after "a".
bool PathBefore(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i] == '/' || b[i] == '/')
            return a[i] == '/';
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

// The plain files and folders in folder, relative to it, in PathBefore's order. False with error
// naming the path at anything else, or at a name the replacement keeps for itself.
// The folder is open as root; no link is followed below it.
bool ListPackage(int root, const std::string& folder, std::vector<TItem>& items,
                 std::string& error) {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relativeFolder = std::move(pending.back());
        pending.pop_back();
        const std::string path = relativeFolder.empty() ? folder : folder + "/" + relativeFolder;
        const int opened = OpenBeneath(root, relativeFolder, O_RDONLY | O_DIRECTORY);
        DIR* const dir = opened < 0 ? nullptr : ::fdopendir(opened);
        if (!dir) {
            Note(error, path, errno);
            if (opened >= 0)
                ::close(opened);
            return false;
        }
        for (;;) {
            errno = 0;
            const dirent* const found = ::readdir(dir);
            if (!found) {
                const int saved = errno;
                ::closedir(dir);
                if (saved == 0)
                    break;
                Note(error, path, saved);
                return false;
            }
            const std::string name = found->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string relative =
                relativeFolder.empty() ? name : relativeFolder + "/" + name;
            auto refuse = [&](const std::string& reason) {
                ::closedir(dir);
                error = folder + "/" + relative + ": " + reason;
                return false;
            };
            struct stat st;
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return refuse(Reason(errno));
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                return refuse("通常のファイルでもフォルダでもありません");
            // Names the replacement itself uses would be taken for its leftovers.
            if (EndsWith(name, TFileReplacement::NewSuffix) ||
                EndsWith(name, TFileReplacement::OldSuffix) ||
                (relativeFolder.empty() && name.rfind(TFileReplacement::JournalName, 0) == 0))
                return refuse("更新に使えない名前です");
            if (S_ISDIR(st.st_mode))
                pending.push_back(relative);
            items.push_back({relative, S_ISDIR(st.st_mode), st.st_mode & 0777, st.st_size});
        }
    }
    std::sort(items.begin(), items.end(),
              [](const TItem& a, const TItem& b) { return PathBefore(a.Relative, b.Relative); });
    return true;
}

} // namespace

TFileReplacement::TFileReplacement(std::string targetFolder)
    : FTarget(WithoutSlash(std::move(targetFolder))) {}

TFileReplacement::~TFileReplacement() {
    std::string ignored;
    if (FOpen)
        RollBack(ignored);
    Unlock();
}

void TFileReplacement::Unlock() {
    if (FLock >= 0)
        ::close(FLock); // the lock goes with the descriptor
    FLock = -1;
}

bool TFileReplacement::WriteJournal(std::string& error) {
    std::string text = kJournalHeader + (kStatePrefix + StateField(kStaging)) + "\n";
    for (const TEntry& entry : FEntries) {
        text += std::string(1, static_cast<char>(entry.Kind)) + " ";
        if (entry.Kind == TEntry::Swapped)
            text += std::to_string(entry.Old) + " ";
        text += Escape(entry.Relative) + "\n";
    }
    text += "end\n";
    // Written beside and renamed: a journal is always whole.
    const std::string temp = JournalTempName();
    if (!RemoveAt(FLock, temp)) {
        Note(error, JournalTempPath(FTarget), errno);
        return false;
    }
    const int file =
        ::openat(FLock, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        Note(error, JournalTempPath(FTarget), errno);
        return false;
    }
    bool ok = CloseWritten(file, WriteAll(file, text.data(), text.size())) &&
              ::renameat(FLock, temp.c_str(), FLock, JournalName) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlinkat(FLock, temp.c_str(), 0);
        Note(error, JournalPath(FTarget), saved);
    }
    return ok;
}

bool TFileReplacement::SetJournalState(const char* state, std::string& error) {
    const std::string path = JournalPath(FTarget);
    const int file = ::openat(FLock, JournalName, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) {
        Note(error, path, errno);
        return false;
    }
    const std::string field = StateField(state);
    const off_t at = static_cast<off_t>(std::strlen(kJournalHeader) + std::strlen(kStatePrefix));
    const bool ok = CloseWritten(file, ::pwrite(file, field.data(), field.size(), at) ==
                                           static_cast<ssize_t>(field.size()));
    if (!ok)
        Note(error, path, errno);
    return ok;
}

bool TFileReplacement::Fail(const std::string& path, int errorNumber, std::string& error) {
    error = path + ": " + Reason(errorNumber);
    std::string rollBackError;
    if (!RollBack(rollBackError))
        error += "\n" + rollBackError;
    Unlock();
    return false;
}

bool TFileReplacement::Apply(const std::string& sourceFolder, std::string& error) {
    FEntries.clear();
    FComplete = false;
    FReport = {};
    error.clear();
    if (FLock < 0)
        FLock = LockFolder(FTarget, FOwner, error);
    if (FLock < 0)
        return false;
    auto refuse = [&](const std::string& path, const std::string& reason) {
        error = path + ": " + reason;
        Unlock();
        return false;
    };
    // Applied all the same: the users who may write there could change its files themselves;
    // what this adds, links followed or their files taken up, nothing here does.
    struct stat st;
    if (::fstat(FLock, &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        (st.st_mode & S_ISVTX) == 0)
        FReport.Hazard = FTarget + ": " + kSharedFolder;
    if (!RecoverLocked({FLock, FTarget, FOwner}, error, &FReport)) {
        Unlock();
        return false;
    }

    const std::string source = WithoutSlash(sourceFolder);
    const TDescriptor sourceFile(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sourceFile.File < 0) {
        Note(error, source, errno);
        Unlock();
        return false;
    }
    std::vector<TItem> items;
    if (!ListPackage(sourceFile.File, source, items, error)) {
        Unlock();
        return false;
    }

    // What each item does to the target, all looked at before anything changes. A new folder
    // whose parent is there is made whole under a staged name and renamed into place at the
    // swap: what it holds is made inside it under its own name, with no rename of its own.
    struct TStep {
        const TItem* Item;
        std::string Folder; // the folder it is made in, relative to the target
        std::string Name;   // its name in the end
        std::string Staged; // the name it is made under in Folder
        bool Swap;          // Staged is renamed over Name at the swap
    };
    std::vector<TStep> steps;
    TOpenFolder target(FLock);
    std::string newFolder; // the latest new folder made under a staged name, relative; what
                           // it holds comes right after it
    for (const TItem& item : items) {
        const std::string& relative = item.Relative;
        const std::string path = FTarget + "/" + relative;
        auto [folder, name] = SplitPath(relative);
        if (!newFolder.empty() && relative.size() > newFolder.size() &&
            relative[newFolder.size()] == '/' &&
            relative.compare(0, newFolder.size(), newFolder) == 0) {
            FEntries.push_back({item.Folder ? TEntry::Folder : TEntry::Added, relative});
            folder.insert(newFolder.size(), NewSuffix);
            steps.push_back({&item, std::move(folder), name, name, false});
            continue;
        }
        const int parent = target.Open(folder);
        struct stat st;
        const bool exists =
            parent >= 0 && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return refuse(path, Reason(errno));
        if (item.Folder) {
            if (exists && !S_ISDIR(st.st_mode))
                return refuse(path, "フォルダではありません");
            if (!exists) {
                FEntries.push_back({TEntry::Folder, relative});
                steps.push_back({&item, std::move(folder), name, name + NewSuffix, true});
                newFolder = relative;
            }
            continue;
        }
        if (exists && !S_ISREG(st.st_mode))
            return refuse(path, "通常のファイルではありません");
        FEntries.push_back(
            {exists ? TEntry::Swapped : TEntry::Added, relative, exists ? st.st_ino : ino_t(0)});
        steps.push_back({&item, std::move(folder), name, name + NewSuffix, true});
    }

    if (!WriteJournal(error)) {
        Unlock();
        return false;
    }
    FOpen = true;

    // Stage: the new folders and their contents, each other added file written unnamed and
    // named once whole, each replacing file copied beside the one it replaces. A full disk
    // stops it here, before any file of the target has changed but the added ones, which are
    // whole and listed.
    TOpenFolder package(sourceFile.File);
    bool unnamed = true; // the file system and the kernel can make and name unnamed files
    TWriteBack writeBack;
    for (size_t i = 0; i < steps.size(); ++i) {
        TStep& step = steps[i];
        const std::string path = FTarget + "/" + FEntries[i].Relative;
        const int folder = target.Open(step.Folder);
        if (folder < 0)
            return Fail(path, errno, error);
        if (step.Item->Folder) {
            if (::mkdirat(folder, step.Staged.c_str(), 0777) != 0)
                return Fail(path, errno, error);
            continue;
        }
        const auto [fromFolder, from] = SplitPath(step.Item->Relative);
        const int origin = package.Open(fromFolder);
        if (origin < 0)
            return Fail(source + "/" + step.Item->Relative, errno, error);
        const mode_t mode = step.Item->Mode;
        const off_t size = step.Item->Size;
        if (FEntries[i].Kind == TEntry::Added && step.Swap && unnamed) {
            if (AddUnnamed(origin, from, folder, step.Name, mode, size)) {
                step.Swap = false;
                continue;
            }
            unnamed = false; // the staged name then tells what failed, if anything
        }
        int written = -1;
        const bool replacing = FEntries[i].Kind == TEntry::Swapped;
        if (!CopyFile(origin, from, folder, step.Staged, mode, size,
                      replacing ? &written : nullptr))
            return Fail(path, errno, error);
        if (replacing)
            writeBack.Add(written, i);
    }
    size_t failedStep;
    int failure;
    if (!writeBack.Finish(failedStep, failure))
        return Fail(FTarget + "/" + FEntries[failedStep].Relative, failure, error);

    // Swap: each staged file or folder renamed into place; a file it replaces exchanged with
    // it, or kept under a second name where names cannot be exchanged.
    bool exchange = true;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStep& step = steps[i];
        if (!step.Swap)
            continue;
        const std::string path = FTarget + "/" + FEntries[i].Relative;
        const int folder = target.Open(step.Folder);
        if (folder < 0)
            return Fail(path, errno, error);
        if (FEntries[i].Kind == TEntry::Swapped) {
            // A write-protected file is one the product does not want replaced.
            if (::faccessat(folder, step.Name.c_str(), W_OK, 0) != 0)
                return Fail(path, errno, error);
            if (exchange) {
                if (Exchange(folder, step.Staged, step.Name))
                    continue;
                if (errno != ENOSYS)
                    return Fail(path, errno, error);
                exchange = false;
            }
            if (!KeepOld(folder, step.Name))
                return Fail(path, errno, error);
        }
        if (::renameat(folder, step.Staged.c_str(), folder, step.Name.c_str()) != 0)
            return Fail(path, errno, error);
    }

    if (!SetJournalState(kComplete, error)) {
        std::string rollBackError;
        if (!RollBack(rollBackError))
            error += "\n" + rollBackError;
        Unlock();
        return false;
    }
    FComplete = true;
    return true;
}

void TFileReplacement::Commit() {
    if (FOpen) {
        // Every staged file is in place: only the old files are left to drop, the two halves
        // of the list at once (freeing thousands of files is most of what is left). What
        // cannot be removed now stays listed in the journal for the next recovery.
        std::atomic<bool> done{true};
        auto drop = [this, &done](size_t begin, size_t end) {
            TOpenFolder target(FLock);
            for (size_t i = begin; i < end; ++i) {
                const TEntry& entry = FEntries[i];
                if (entry.Kind != TEntry::Swapped)
                    continue;
                // The old file is under the staged name after an exchange, else under the old
                // one.
                const auto [folder, name] = SplitPath(entry.Relative);
                const int opened = target.Open(folder);
                if (opened < 0 || (::unlinkat(opened, (name + NewSuffix).c_str(), 0) != 0 &&
                                   (errno != ENOENT || !RemoveAt(opened, name + OldSuffix))))
                    done = false;
            }
        };
        const size_t half = FEntries.size() / 2;
        std::thread other;
        try {
            other = std::thread(drop, half, FEntries.size());
        } catch (const std::system_error&) {
            drop(half, FEntries.size()); // no thread to be had: one after the other
        }
        drop(0, half);
        if (other.joinable())
            other.join();
        if (done)
            ::unlinkat(FLock, JournalName, 0);
    }
    FOpen = false;
    FComplete = false;
    FEntries.clear();
    Unlock();
}

bool TFileReplacement::RollBack(std::string& error) {
    bool ok = true;
    if (FOpen) {
        // A journal that says complete would be finished, not undone, if this were cut short.
        if (FComplete && !SetJournalState(kUndoing, error))
            ok = false;
        if (Undo({FLock, FTarget, FOwner}, FEntries, error)) {
            if (!RemoveAt(FLock, JournalName)) {
                Note(error, JournalPath(FTarget), errno);
                ok = false;
            }
        } else {
            ok = false;
        }
    }
    FOpen = false;
    FComplete = false;
    FEntries.clear();
    Unlock();
    return ok;
}

bool RecoverReplacement(const std::string& targetFolder, std::string& error,
                        TReplacementReport* report) {
    const std::string target = WithoutSlash(targetFolder);
    if (!Exists(JournalPath(target)) && !Exists(JournalTempPath(target)))
        return true;
    uid_t owner = 0;
    const int lock = LockFolder(target, owner, error);
    if (lock < 0)
        return false;
    const bool ok = RecoverLocked({lock, target, owner}, error, report);
    ::close(lock);
    return ok;
}

bool ReplaceFolderContents(const std::string& sourceFolder, const std::string& targetFolder,
                           std::string& error, TReplacementReport* report) {
    TFileReplacement replacement(targetFolder);
    const bool ok = replacement.Apply(sourceFolder, error);
    if (ok)
        replacement.Commit();
    if (report)
        *report = replacement.Report();
    return ok;
}
