#include "update/SafeExtract.h"

#include "common/FilePath.h"
#include "platform/ThreadFolder.h"
#include "update/LibArchive.h"

#include <QFile>

#include <filesystem>
#include <optional>

namespace Archiver {

namespace {

// Buffer of the archive reader. Entries of a ZIP archive lie back to back, so a large read
// serves many small entries.
constexpr size_t kReadBlockSize = 256 * 1024;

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

class Extractor {
public:
    Extractor(archive* in, archive* out, QByteArray prefix, bool keepFolders, Report& report)
        : in_(in), out_(out), prefix_(std::move(prefix)), keepFolders_(keepFolders),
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

        archive_entry_copy_pathname(entry, (prefix_ + QFile::encodeName(*relative)).constData());
        int r = archive_write_header(out_, entry);
        if (r == ARCHIVE_WARN) {
            report_.Warning(Message(out_));
        } else if (r != ARCHIVE_OK) {
            report_.Error(QStringLiteral("%1: %2").arg(name, Message(out_)));
            return r != ARCHIVE_FATAL;
        }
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

private:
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
    const bool keepFolders_;
    Report& report_;
    Counts counts_;
};

} // namespace

void ExtractArchive(const QString& archiveName, const QString& destFolder, bool keepFolders,
                    Report& report) {
    const ThreadLocale utf8("C.UTF-8");
    ReadArchive in(archive_read_new());
    archive_read_support_format_zip(in.get());
    archive_read_support_format_lha(in.get());
    // Names without the UTF-8 flag come from Japanese Windows.
    if (archive_read_set_options(in.get(), "hdrcharset=CP932") != ARCHIVE_OK) {
        report.Error(Message(in.get()));
        return;
    }
    if (archive_read_open_filename(in.get(), QFile::encodeName(archiveName).constData(),
                                   kReadBlockSize) != ARCHIVE_OK) {
        report.Error(QStringLiteral("cannot open the archive: %1").arg(Message(in.get())));
        return;
    }
    const std::optional<QByteArray> dest = PrepareDestination(destFolder, report);
    if (!dest)
        return;
    const DestinationFolder folder(*dest);
    WriteArchive out(archive_write_disk_new());
    archive_write_disk_set_options(out.get(), folder.flags());

    Extractor extractor(in.get(), out.get(), folder.prefix(), keepFolders, report);
    for (;;) {
        archive_entry* entry;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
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
    if (!report.Failed())
        report.Note(Summary("extracted", extractor.counts()));
}

} // namespace Archiver
