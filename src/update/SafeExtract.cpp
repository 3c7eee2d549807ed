#include "update/SafeExtract.h"

#include "common/FilePath.h"
#include "platform/ThreadFolder.h"
#include "update/LibArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace Archiver {

namespace {

// Buffer of the archive reader. Entries of a ZIP archive lie back to back, so a large read
// serves many small entries.
constexpr size_t kReadBlockSize = 256 * 1024;

// An archive whose files declare more than kMaxExpansion times the archive's own size is
// refused as an archive bomb once they declare more than kExpansionFloor in all. Deflate and
// the LHA methods reach about 1000:1 only on long runs of one byte; packages of programs and
// data stay far below 200:1, and small archives of repetitive text may exceed it harmlessly.
constexpr qint64 kMaxExpansion = 200;
constexpr qint64 kExpansionFloor = 64 * 1024 * 1024;

// Times are kept (the files are copied on into the install folder with them); owner and
// permissions are not restored, so no set-user-ID bit survives.
constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                              ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// Entries are written relative to the destination, made the calling thread's own working
// folder: libarchive then checks only the folders below it for links (as "bsdtar -C" does;
// checking the destination's own path too would cost a third more system calls per entry),
// and the process's working folder, shared by all threads, stays as it is. A thread gets a
// working folder (and a umask, which libarchive sets to zero for a moment on every entry) of
// its own by unsharing its file-system attributes. Where the system refuses that (some
// sandboxes do), entries are written below the destination's absolute path instead; absolute
// entry names are then refused by our own check alone.
class DestinationFolder {
public:
    explicit DestinationFolder(const QByteArray& canonicalFolder)
        : folder_(canonicalFolder.toStdString()) {
        if (!folder_.Entered())
            prefix_ = canonicalFolder;
    }

    // Put in front of every entry name: empty, or the destination with a trailing "/".
    const QByteArray& prefix() const { return prefix_; }
    int flags() const {
        return prefix_.isEmpty() ? kExtractFlags
                                 : kExtractFlags & ~ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
    }

private:
    TThreadWorkingFolder folder_;
    QByteArray prefix_;
};

// A backslash counts as a folder separator, as Windows tools read it; the name is decoded
// before, so the second byte of a double-byte character is never taken for one.
QString EntryName(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name)
        name = archive_entry_pathname(entry);
    return name ? QString::fromUtf8(name).replace(u'\\', u'/') : QString();
}

// The entry's path inside the destination (components joined by "/", possibly empty for
// "./"), or nothing with the reason when it would land outside.
std::optional<QString> RelativeEntryPath(const QString& name, QString& reason) {
    if (name.startsWith(u'/')) {
        reason = QStringLiteral("refused, the path is absolute");
        return std::nullopt;
    }
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            reason = QStringLiteral("refused, the path leads outside the destination folder");
            return std::nullopt;
        }
        parts << part;
    }
    return parts.join(u'/');
}

// A link is made only when it can point nowhere but into its own folder or below: relative
// and without "..". Links inside the destination that point at each other then still cannot
// reach out of it.
bool IsContainedLinkTarget(QString target) {
    target.replace(u'\\', u'/');
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    return !target.split(u'/').contains(QStringLiteral(".."));
}

std::optional<QByteArray> PrepareDestination(const QString& folder, Report& report) {
    namespace fs = std::filesystem;
    const fs::path given(LocalPath(folder));
    std::error_code error;
    fs::path path;
    fs::create_directories(given, error);
    // Canonical, so that no link in the folder's own path trips the link check.
    if (!error)
        path = fs::canonical(given, error);
    if (error) {
        report.Error(QStringLiteral("cannot create the destination folder \"%1\": %2")
                         .arg(folder, QString::fromLocal8Bit(error.message().c_str())));
        return std::nullopt;
    }
    QByteArray dest = QByteArray::fromStdString(path.native());
    if (!dest.endsWith('/'))
        dest += '/';
    return dest;
}

// A reader of ZIP and LHA archives open on the file; null, with the reason, when the file
// cannot be opened as one.
ReadArchive OpenArchive(const QByteArray& path, QString& reason) {
    ReadArchive in(archive_read_new());
    archive_read_support_format_zip(in.get());
    archive_read_support_format_lha(in.get());
    // Names without the UTF-8 flag come from Japanese Windows.
    if (archive_read_set_options(in.get(), "hdrcharset=CP932") != ARCHIVE_OK ||
        archive_read_open_filename(in.get(), path.constData(), kReadBlockSize) != ARCHIVE_OK) {
        reason = Message(in.get());
        return nullptr;
    }
    return in;
}

qint64 SaturatingAdd(qint64 a, qint64 b) {
    return b > std::numeric_limits<qint64>::max() - a ? std::numeric_limits<qint64>::max() : a + b;
}

// What the archive's files declare, from its headers alone.
struct Declared {
    qint64 bytes = 0;
    qint64 diskBytes = 0; // each file rounded up to whole blocks of the destination
};

// Reads every header, skipping the data. A header that cannot be read ends the count; the
// extraction stops at that header too, so it never writes a file that was not counted.
Declared DeclaredSizes(const QByteArray& archivePath, qint64 blockSize) {
    Declared declared;
    QString ignored;
    const ReadArchive in = OpenArchive(archivePath, ignored);
    if (!in)
        return declared;
    archive_entry* entry;
    for (int r;
         (r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN;) {
        if (archive_entry_filetype(entry) != AE_IFREG || !archive_entry_size_is_set(entry))
            continue;
        const qint64 size = std::max<qint64>(0, archive_entry_size(entry));
        const qint64 blocks = size / blockSize + (size % blockSize != 0);
        declared.bytes = SaturatingAdd(declared.bytes, size);
        declared.diskBytes = SaturatingAdd(declared.diskBytes,
                                           blocks > std::numeric_limits<qint64>::max() / blockSize
                                               ? std::numeric_limits<qint64>::max()
                                               : blocks * blockSize);
    }
    return declared;
}

// Refuses, before anything is written, an archive that declares more than the destination
// can hold or far more than an honest archive of its size could.
bool DeclaredSizesFit(const QByteArray& archivePath, qint64 archiveSize, const QByteArray& dest,
                      Report& report) {
    struct statvfs space;
    if (::statvfs(dest.constData(), &space) != 0) {
        report.Error(QStringLiteral("cannot read the free space of the destination folder: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const qint64 blockSize = space.f_frsize > 0 ? static_cast<qint64>(space.f_frsize) : 1;
    const qint64 freeBytes =
        space.f_bavail > static_cast<fsblkcnt_t>(std::numeric_limits<qint64>::max() / blockSize)
            ? std::numeric_limits<qint64>::max()
            : static_cast<qint64>(space.f_bavail) * blockSize;
    const Declared declared = DeclaredSizes(archivePath, blockSize);
    if (declared.bytes > kExpansionFloor &&
        archiveSize <= std::numeric_limits<qint64>::max() / kMaxExpansion &&
        declared.bytes > archiveSize * kMaxExpansion) {
        report.Error(QStringLiteral("refused: the archive's files declare %1 bytes, more than "
                                    "%2 times the archive's own %3 bytes")
                         .arg(declared.bytes)
                         .arg(kMaxExpansion)
                         .arg(archiveSize));
        return false;
    }
    if (declared.diskBytes > freeBytes) {
        report.Error(QStringLiteral("refused: the archive's files need %1 bytes, the "
                                    "destination folder has %2 bytes free")
                         .arg(declared.diskBytes)
                         .arg(freeBytes));
        return false;
    }
    return true;
}

// A descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Paths below the destination, reached folder by folder from a descriptor of it that is
// opened before the first entry: a path longer than the system's limit for one call (which
// libarchive writes by entering folders on the way) is looked at and removed all the same,
// and no link on the way is followed.
class DestinationWalk {
public:
    explicit DestinationWalk(const QByteArray& prefix)
        : root_(::open(prefix.isEmpty() ? "." : prefix.constData(),
                       O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

    // lstat of path; -1 with errno as the call would give.
    int Stat(const QByteArray& path, struct stat& st) const {
        QByteArray name;
        const Descriptor parent = OpenParent(path, name);
        if (parent.get() < 0)
            return -1;
        return ::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW);
    }

    // unlink, or rmdir for a folder; -1 with errno as the call would give.
    int Remove(const QByteArray& path, bool folder) const {
        QByteArray name;
        const Descriptor parent = OpenParent(path, name);
        if (parent.get() < 0)
            return -1;
        return ::unlinkat(parent.get(), name.constData(), folder ? AT_REMOVEDIR : 0);
    }

private:
    // The folder that holds path ("/"-separated, relative to the destination), and its last
    // name.
    Descriptor OpenParent(const QByteArray& path, QByteArray& name) const {
        if (root_.get() < 0) {
            errno = EBADF;
            return Descriptor();
        }
        const qsizetype slash = path.lastIndexOf('/');
        name = path.mid(slash + 1);
        Descriptor folder(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
        if (slash < 0)
            return folder;
        for (const QByteArray& part : path.left(slash).split('/')) {
            if (folder.get() < 0)
                break;
            folder = Descriptor(::openat(folder.get(), part.constData(),
                                         O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        return folder;
    }

    Descriptor root_;
};

class Extractor {
public:
    Extractor(archive* in, archive* out, QByteArray prefix, bool keepFolders, Report& report)
        : in_(in), out_(out), prefix_(std::move(prefix)), walk_(prefix_), keepFolders_(keepFolders),
          report_(report) {}

    // Returns false when nothing more can be read or written.
    bool Unpack(archive_entry* entry) {
        const QString name = EntryName(entry);
        if (name.isEmpty()) {
            report_.Error(QStringLiteral("an entry without a readable name"));
            return true;
        }
        QString reason;
        std::optional<QString> relative = RelativeEntryPath(name, reason);
        if (!relative) {
            report_.Error(QStringLiteral("%1: %2").arg(name, reason));
            return true;
        }
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) ||
            (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
            report_.Error(
                QStringLiteral("%1: refused, not a file, folder or symbolic link").arg(name));
            return true;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink_utf8(entry);
            if (!target || !IsContainedLinkTarget(QString::fromUtf8(target))) {
                report_.Error(
                    QStringLiteral(
                        "%1: refused, a link that may lead outside the destination folder")
                        .arg(name));
                return true;
            }
        }
        if (!keepFolders_) {
            if (type == AE_IFDIR)
                return true;
            *relative = relative->section(u'/', -1);
        }
        if (relative->isEmpty())
            return true;
        // libarchive stops writing a file at its declared size; a file without one could grow
        // without end.
        if (type == AE_IFREG && !archive_entry_size_is_set(entry)) {
            report_.Error(QStringLiteral("%1: refused, the entry declares no size").arg(name));
            return true;
        }

        const QByteArray path = QFile::encodeName(*relative);
        NoteFolders(path, type == AE_IFDIR);
        archive_entry_copy_pathname(entry, (prefix_ + path).constData());
        int r = archive_write_header(out_, entry);
        if (r == ARCHIVE_WARN) {
            report_.Warning(Message(out_));
        } else if (r != ARCHIVE_OK) {
            report_.Error(QStringLiteral("%1: %2").arg(name, Message(out_)));
            return r != ARCHIVE_FATAL;
        }
        // Written at this very path: libarchive never writes through a link.
        if (type != AE_IFDIR)
            written_.append({path, false});
        if (type == AE_IFREG && !CopyData(name))
            return false;
        r = archive_write_finish_entry(out_);
        if (r != ARCHIVE_OK) {
            report_.Error(QStringLiteral("%1: %2").arg(name, Message(out_)));
            if (r == ARCHIVE_FATAL)
                return false;
        }
        if (type == AE_IFDIR)
            ++counts_.folders;
        else
            ++counts_.files;
        return true;
    }

    const Counts& counts() const { return counts_; }

    // Removes what this extraction wrote: its files and links (also one that replaced a file
    // of an earlier run: its content is this extraction's now), and the folders it made, the
    // latest first, so that a folder is empty when its turn comes.
    void RemoveWritten() {
        for (auto it = written_.crbegin(); it != written_.crend(); ++it) {
            if (walk_.Remove(it->path, it->folder) != 0 && errno != ENOENT)
                report_.Warning(QStringLiteral("%1: not removed: %2")
                                    .arg(QFile::decodeName(it->path),
                                         QString::fromLocal8Bit(std::strerror(errno))));
        }
        written_.clear();
    }

private:
    struct Written {
        QByteArray path; // relative to the destination
        bool folder;
    };

    // Notes the folders on path (path itself too when it is a folder) that do not exist yet:
    // libarchive is about to make them. Each folder is looked at once.
    void NoteFolders(const QByteArray& path, bool isFolder) {
        for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1))
            NoteFolder(path.left(slash));
        if (isFolder)
            NoteFolder(path);
    }

    void NoteFolder(const QByteArray& folder) {
        if (seenFolders_.contains(folder))
            return;
        seenFolders_.insert(folder);
        struct stat st;
        if (walk_.Stat(folder, st) != 0 && errno == ENOENT)
            written_.append({folder, true});
    }

    // Returns false when nothing more can be read or written. A damaged entry (wrong check
    // sum, cut short) is an error, also where libarchive calls it a warning.
    bool CopyData(const QString& name) {
        for (;;) {
            const void* buffer;
            size_t size;
            la_int64_t offset;
            int r = archive_read_data_block(in_, &buffer, &size, &offset);
            if (r == ARCHIVE_EOF)
                return true;
            if (r != ARCHIVE_OK) {
                report_.Error(QStringLiteral("%1: %2").arg(name, Message(in_)));
                return r != ARCHIVE_FATAL;
            }
            const la_ssize_t written = archive_write_data_block(out_, buffer, size, offset);
            if (written < ARCHIVE_OK) {
                report_.Error(QStringLiteral("%1: %2").arg(name, Message(out_)));
                return written != ARCHIVE_FATAL;
            }
            counts_.bytes += static_cast<qint64>(size);
        }
    }

    archive* in_;
    archive* out_;
    const QByteArray prefix_; // put in front of every entry name
    const DestinationWalk walk_;
    const bool keepFolders_;
    Report& report_;
    Counts counts_;
    QList<Written> written_;
    QSet<QByteArray> seenFolders_;
};

} // namespace

void ExtractArchive(const QString& archiveName, const QString& destFolder, bool keepFolders,
                    Report& report) {
    const ThreadLocale utf8("C.UTF-8");
    const QByteArray archivePath = QFile::encodeName(archiveName);
    QString reason;
    const ReadArchive in = OpenArchive(archivePath, reason);
    if (!in) {
        report.Error(QStringLiteral("cannot open the archive: %1").arg(reason));
        return;
    }
    const qint64 archiveSize = QFileInfo(archiveName).size();
    const std::optional<QByteArray> dest = PrepareDestination(destFolder, report);
    if (!dest || !DeclaredSizesFit(archivePath, archiveSize, *dest, report))
        return;
    const DestinationFolder folder(*dest);
    WriteArchive out(archive_write_disk_new());
    archive_write_disk_set_options(out.get(), folder.flags());

    Extractor extractor(in.get(), out.get(), folder.prefix(), keepFolders, report);
    for (;;) {
        archive_entry* entry;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) {
            // An LHA archive ends with a zero byte, which the reader looks at but does not
            // consume; without it the archive was cut at an entry's end.
            if (archive_format(in.get()) == ARCHIVE_FORMAT_LHA &&
                archive_filter_bytes(in.get(), -1) >= archiveSize)
                report.Error(QStringLiteral("the archive has no end mark: it is cut short"));
            break;
        }
        if (r == ARCHIVE_WARN) {
            report.Warning(Message(in.get()));
        } else if (r != ARCHIVE_OK) {
            report.Error(QStringLiteral("cannot read the archive: %1").arg(Message(in.get())));
            break;
        }
        if (!extractor.Unpack(entry))
            break;
    }
    // Folder times are set here, after their content.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        report.Error(Message(out.get()));
    if (report.Failed())
        extractor.RemoveWritten();
    else
        report.Note(Summary("extracted", extractor.counts()));
}

} // namespace Archiver
