#include "update/Archive.h"

#include "common/Cp932.h"
#include "platform/ThreadFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The command language of the two libraries, as far as this program uses it.
//
// A command line is split into words at blanks; double quotes group a word and a doubled
// double quote inside them stands for one. The first word is the command; a word beginning
// with "-" (not with a double quote) is a switch; the rest are arguments.
//
// "7-zip32.dll" / "SevenZip":
//   x <archive> -o<folder>   extract with folders into <folder> (created when missing)
//   e <archive> -o<folder>   extract every file into <folder> itself, without folders
//   a <archive> [<base>/] <name>...
//                            create a ZIP archive (an existing one is replaced). A word ending
//                            in "/" (or empty) is the base folder for the names after it;
//                            names are stored relative to it. A name is a file, a folder
//                            (added with its whole content) or a pattern with "*" and "?" in
//                            its last part; an absolute name not under the base folder is
//                            stored relative to its own folder.
//   -r     a pattern also matches in every sub-folder of its folder
//   -hide  no progress window; there is none here
//
// "UNLHA32.DLL" / "Unlha":
//   e|x <archive> <folder>   extract into <folder>; "x" keeps folders, "e" keeps them with -x1
//   -x1 / -x0                keep folders / put every file into <folder> itself
//   -a -r -jp -c -m -n -gm -ja (any value): attribute, recursion, overwrite-check, message and
//          progress switches; extraction always overwrites and shows no window, so they
//          change nothing here
//   Creating archives ("a", "s") is refused: libarchive writes no LHA archives.
//
// Both read ZIP and LHA (methods lh0, lh5, lh6, lh7) archives. Entry names without the
// UTF-8 flag are code page 932, as archives from Japanese Windows carry them.
//
// Extraction writes nothing outside <folder>. An entry with an absolute name or a ".." in
// it, a link whose target is absolute or holds a "..", and anything that is not a file,
// folder or link (device, FIFO, socket, hard link) are refused with an error and skipped;
// libarchive's own checks (no "..", no absolute name, never through a link) back this up.
// Damaged or cut-short data, an unreadable archive and a folder that cannot be made are
// errors too.
//
// Reports: every failure is a line beginning "ERROR:", listed before everything else (at most
// 20 errors and 20 warnings are listed). A successful run names no path, only counts and any
// warnings of libarchive, so that a path containing the word "error" cannot turn a success
// into a failure.

namespace {

// ---------------------------------------------------------------------------------------
// Reports

class Report {
public:
    void Error(const QString& text) {
        if (errors_.size() < kMaxListed)
            errors_ << QStringLiteral("ERROR: ") + text;
        else
            ++unlistedErrors_;
    }
    void Warning(const QString& text) {
        if (warnings_.size() < kMaxListed)
            warnings_ << QStringLiteral("WARNING: ") + text;
        else
            ++unlistedWarnings_;
    }
    void Note(const QString& text) { notes_ << text; }
    bool Failed() const { return !errors_.isEmpty(); }

    QString Text() const {
        QStringList lines = errors_;
        if (unlistedErrors_ > 0)
            lines << QStringLiteral("ERROR: %1 more not listed").arg(unlistedErrors_);
        lines += warnings_;
        if (unlistedWarnings_ > 0)
            lines << QStringLiteral("WARNING: %1 more not listed").arg(unlistedWarnings_);
        lines += notes_;
        return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }

private:
    // A hostile archive can hold any number of bad entries; the report stays short.
    static constexpr qsizetype kMaxListed = 20;

    QStringList errors_;
    QStringList warnings_;
    QStringList notes_;
    int unlistedErrors_ = 0;
    int unlistedWarnings_ = 0;
};

struct Counts {
    qint64 files = 0;
    qint64 folders = 0;
    qint64 bytes = 0;
};

// ---------------------------------------------------------------------------------------
// Command lines

struct Word {
    QString text;
    bool quoted = false; // began with a double quote: never a switch, so "-memo.txt" is a name
};

QList<Word> SplitCommandLine(const QString& line) {
    QList<Word> words;
    Word word;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            if (inQuotes && i + 1 < line.size() && line[i + 1] == u'"') {
                word.text += u'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            word.quoted = word.quoted || !inWord;
            inWord = true;
        } else if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (inWord)
                words << word;
            word = Word();
            inWord = false;
        } else {
            word.text += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

struct Command {
    QString verb;
    QStringList switches; // without the leading "-"
    QStringList arguments;
};

Command ParseCommand(const QString& line) {
    Command command;
    const QList<Word> words = SplitCommandLine(line);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        if (i == 0)
            command.verb = word.text;
        else if (!word.quoted && word.text.size() > 1 && word.text.startsWith(u'-'))
            command.switches << word.text.mid(1);
        else
            command.arguments << word.text;
    }
    return command;
}

// ---------------------------------------------------------------------------------------
// libarchive helpers

// libarchive converts entry names between an archive's character set and the locale of the
// calling thread, and sets the ZIP UTF-8 flag by it. The program may run under any locale
// (even "C"), so the commands set the one they need, for their own thread only.
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name) : locale_(newlocale(LC_CTYPE_MASK, name, locale_t{})) {
        if (locale_ == locale_t{})
            throw std::runtime_error(std::string("the locale ") + name + " is not available");
        previous_ = uselocale(locale_);
    }
    ~ThreadLocale() {
        uselocale(previous_);
        freelocale(locale_);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = locale_t{};
};

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ReadArchive = std::unique_ptr<archive, ReadFree>;
using WriteArchive = std::unique_ptr<archive, WriteFree>;
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

QString Message(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown failure");
}

QString Summary(const char* verb, const Counts& counts) {
    return QStringLiteral("%1 files and %2 folders %3 (%4 bytes)")
        .arg(counts.files)
        .arg(counts.folders)
        .arg(QLatin1String(verb))
        .arg(counts.bytes);
}

// ---------------------------------------------------------------------------------------
// Extraction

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
    explicit DestinationFolder(const QByteArray& canonicalFolder) : folder_(canonicalFolder.toStdString()) {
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
    const fs::path given(QFile::encodeName(folder).toStdString());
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

void ExtractArchive(const QString& archiveName, const QString& destFolder, bool keepFolders,
                    Report& report) {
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

// ---------------------------------------------------------------------------------------
// ZIP creation

struct ZipItem {
    QString path; // on disk
    QString name; // in the archive; folders end with "/"
};

// Gathers what one "a" command adds, in command order, each name once.
class ZipCollector {
public:
    explicit ZipCollector(Report& report) : report_(report) {}

    void Argument(const QString& base, const QString& argument, bool recurse) {
        const bool absolute = argument.startsWith(u'/');
        const QString path = absolute ? argument : base + argument;
        const QString folder = path.left(path.lastIndexOf(u'/') + 1);
        const QString last = path.mid(folder.size());
        const bool pattern = last.contains(u'*') || last.contains(u'?');
        // Names are stored relative to the anchor: the base folder, or for an absolute name
        // the folder that holds what it names (the pattern's folder itself included).
        if (!absolute)
            anchor_ = base;
        else if (pattern)
            anchor_ = QFileInfo(folder.chopped(1)).path();
        else
            anchor_ = folder;
        if (!anchor_.isEmpty() && !anchor_.endsWith(u'/'))
            anchor_ += u'/';

        if (!pattern) {
            if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
                report_.Error(QStringLiteral("%1: no such file or folder").arg(path));
                return;
            }
            Path(path);
            return;
        }
        if (!QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).isDir()) {
            report_.Error(QStringLiteral("%1: no such folder").arg(folder));
            return;
        }
        if (folder.size() > anchor_.size())
            Path(folder.chopped(1), false);
        Match(folder.isEmpty() ? QStringLiteral(".") : folder.chopped(1), last, recurse);
    }

    const QList<ZipItem>& items() const { return items_; }

private:
    // Adds the file or folder at path, a folder with its whole content when withContent.
    void Path(const QString& path, bool withContent = true) {
        const QString name = NameOf(path);
        if (name.isEmpty())
            return;
        const QFileInfo info(path);
        if (info.isDir()) {
            Add(path, name + u'/');
            // A linked folder is stored without its content: links may form loops.
            if (withContent && !info.isSymLink())
                for (const QFileInfo& child : Children(path, {}))
                    Path(child.filePath());
        } else if (info.isFile()) {
            Add(path, name);
        }
        // Anything else (FIFO, socket, device, dangling link) holds no file content.
    }

    void Match(const QString& folder, const QString& pattern, bool recurse) {
        for (const QFileInfo& child : Children(folder, {pattern}))
            Path(child.filePath());
        if (recurse)
            for (const QFileInfo& child : Children(folder, {}))
                if (child.isDir() && !child.isSymLink())
                    Match(child.filePath(), pattern, recurse);
    }

    static QFileInfoList Children(const QString& folder, const QStringList& patterns) {
        return QDir(folder).entryInfoList(patterns,
                                          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                              QDir::System | QDir::CaseSensitive,
                                          QDir::Name);
    }

    // The stored name: the path relative to the anchor; empty (with an error) when it would
    // climb out of it, since such a name would unpack outside the receiver's folder.
    QString NameOf(const QString& path) {
        QString name = QDir::cleanPath(StripPrefix(path, anchor_));
        if (name == u"." || name.isEmpty())
            return QString();
        if (name == u".." || name.startsWith(QStringLiteral("../")) || name.startsWith(u'/')) {
            report_.Error(QStringLiteral("%1: outside the base folder").arg(path));
            return QString();
        }
        return name;
    }

    void Add(const QString& path, const QString& name) {
        // Parent folders first, so that every folder carries its own time.
        for (qsizetype slash = name.indexOf(u'/'); slash >= 0 && slash + 1 < name.size();
             slash = name.indexOf(u'/', slash + 1))
            AddOnce(anchor_ + name.left(slash), name.left(slash + 1));
        AddOnce(path, name);
    }

    void AddOnce(const QString& path, const QString& name) {
        if (!names_.contains(name)) {
            names_.insert(name);
            items_.append({path, name});
        }
    }

    Report& report_;
    QString anchor_;
    QList<ZipItem> items_;
    QSet<QString> names_;
};

la_ssize_t WriteToSaveFile(archive*, void* file, const void* buffer, size_t length) {
    return static_cast<QSaveFile*>(file)->write(static_cast<const char*>(buffer),
                                                static_cast<qint64>(length));
}

// Names that code page 932 holds are stored in it without the UTF-8 flag, as Japanese
// Windows writes them and as every Windows tool reads them; any other name is stored as
// UTF-8 with the flag, so that nothing is lost.
bool FitsCp932(const QString& name) {
    return Cp932::Decode(Cp932::Encode(name)) == name;
}

void WriteZip(const QString& archiveName, const QList<ZipItem>& items, Report& report) {
    QSaveFile file(archiveName);
    if (!file.open(QIODevice::WriteOnly)) {
        report.Error(QStringLiteral("cannot create the archive \"%1\": %2")
                         .arg(archiveName, file.errorString()));
        return;
    }
    WriteArchive zip(archive_write_new());
    archive_write_set_format_zip(zip.get());
    archive_write_set_bytes_in_last_block(zip.get(), 1);
    if (archive_write_open(zip.get(), &file, nullptr, WriteToSaveFile, nullptr) != ARCHIVE_OK) {
        report.Error(Message(zip.get()));
        return;
    }
    Counts counts;
    std::vector<char> buffer(256 * 1024);
    for (const ZipItem& item : items) {
        const QByteArray path = QFile::encodeName(item.path);
        struct stat st;
        if (::stat(path.constData(), &st) != 0) {
            report.Error(
                QStringLiteral("%1: %2").arg(item.path, QString::fromLocal8Bit(strerror(errno))));
            break;
        }
        const bool folder = item.name.endsWith(u'/');
        EntryPtr entry(archive_entry_new());
        archive_entry_copy_stat(entry.get(), &st);
        archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
        if (folder)
            archive_entry_set_size(entry.get(), 0);
        // The ZIP writer stores the name's bytes as they are and sets the UTF-8 flag when the
        // thread's locale is a UTF-8 one.
        const bool cp932 = FitsCp932(item.name);
        archive_entry_copy_pathname(
            entry.get(), (cp932 ? Cp932::Encode(item.name) : item.name.toUtf8()).constData());
        int r;
        {
            ThreadLocale names(cp932 ? "C" : "C.UTF-8");
            r = archive_write_header(zip.get(), entry.get());
        }
        if (r < ARCHIVE_WARN) {
            report.Error(QStringLiteral("%1: %2").arg(item.path, Message(zip.get())));
            break;
        }
        if (folder) {
            ++counts.folders;
            continue;
        }
        QFile input(item.path);
        if (!input.open(QIODevice::ReadOnly)) {
            report.Error(QStringLiteral("%1: %2").arg(item.path, input.errorString()));
            break;
        }
        qint64 read;
        while ((read = input.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0) {
            if (archive_write_data(zip.get(), buffer.data(), static_cast<size_t>(read)) < 0) {
                report.Error(QStringLiteral("%1: %2").arg(item.path, Message(zip.get())));
                break;
            }
            counts.bytes += read;
        }
        if (read < 0)
            report.Error(QStringLiteral("%1: %2").arg(item.path, input.errorString()));
        if (report.Failed())
            break;
        ++counts.files;
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK && !report.Failed())
        report.Error(QStringLiteral("cannot write the archive \"%1\": %2")
                         .arg(archiveName, file.errorString()));
    if (report.Failed()) {
        file.cancelWriting();
        return;
    }
    if (!file.commit()) {
        report.Error(QStringLiteral("cannot write the archive \"%1\": %2")
                         .arg(archiveName, file.errorString()));
        return;
    }
    report.Note(Summary("added", counts));
}

void AddToZip(const QStringList& arguments, bool recurse, Report& report) {
    if (arguments.isEmpty()) {
        report.Error(QStringLiteral("no archive name"));
        return;
    }
    ZipCollector collector(report);
    QString base;
    bool anyName = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].isEmpty() || arguments[i].endsWith(u'/')) {
            base = arguments[i];
        } else {
            collector.Argument(base, arguments[i], recurse);
            anyName = true;
        }
    }
    if (!anyName)
        report.Error(QStringLiteral("no files to add"));
    if (!report.Failed())
        WriteZip(arguments[0], collector.items(), report);
}

// ---------------------------------------------------------------------------------------
// The two libraries' command functions

void SevenZipCommand(const QString& commandLine, QString& output) {
    ThreadLocale utf8("C.UTF-8");
    Report report;
    const Command command = ParseCommand(commandLine);
    bool recurse = false;
    std::optional<QString> outputFolder;
    for (const QString& option : command.switches) {
        if (option == u"hide")
            continue;
        if (option == u"r")
            recurse = true;
        else if (option.startsWith(u'o'))
            outputFolder = option.mid(1);
        else
            report.Error(QStringLiteral("unknown switch -%1").arg(option));
    }
    if (!report.Failed()) {
        if (command.verb == u"x" || command.verb == u"e") {
            if (command.arguments.size() != 1 || !outputFolder)
                report.Error(QStringLiteral("usage: %1 <archive> -o<folder>").arg(command.verb));
            else
                ExtractArchive(command.arguments[0], *outputFolder, command.verb == u"x", report);
        } else if (command.verb == u"a") {
            AddToZip(command.arguments, recurse, report);
        } else {
            report.Error(QStringLiteral("unknown command \"%1\"").arg(command.verb));
        }
    }
    output = report.Text();
}

void UnlhaCommand(const QString& commandLine, QString& output) {
    ThreadLocale utf8("C.UTF-8");
    Report report;
    const Command command = ParseCommand(commandLine);
    if (command.verb != u"e" && command.verb != u"x") {
        report.Error(QStringLiteral("command \"%1\" is not supported: LHA archives are read, "
                                    "not written")
                         .arg(command.verb));
        output = report.Text();
        return;
    }
    bool keepFolders = command.verb == u"x";
    static const QStringList ignored{
        QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("jp"), QStringLiteral("c"),
        QStringLiteral("m"), QStringLiteral("n"), QStringLiteral("gm"), QStringLiteral("ja")};
    for (const QString& option : command.switches) {
        if (option == u"x" || option == u"x1") {
            keepFolders = true;
        } else if (option == u"x0") {
            keepFolders = false;
        } else {
            QString letters = option;
            while (!letters.isEmpty() && letters.back().isDigit())
                letters.chop(1);
            if (!ignored.contains(letters))
                report.Error(QStringLiteral("unknown switch -%1").arg(option));
        }
    }
    if (!report.Failed()) {
        if (command.arguments.size() != 2)
            report.Error(QStringLiteral("usage: %1 <archive> <folder>").arg(command.verb));
        else
            ExtractArchive(command.arguments[0], command.arguments[1], keepFolders, report);
    }
    output = report.Text();
}

// ---------------------------------------------------------------------------------------
// Library table

struct Library {
    QString dllName;
    QString funcName;
    TArchiverCommand func;
};

QMutex libraryMutex;

QList<Library>& Libraries() {
    static QList<Library> libraries{
        {QStringLiteral("7-zip32.dll"), QStringLiteral("SevenZip"), SevenZipCommand},
        {QStringLiteral("UNLHA32.DLL"), QStringLiteral("Unlha"), UnlhaCommand},
    };
    return libraries;
}

// Only ASCII letters are lowered, as the report's success rule reads it.
bool ReportsError(const QString& text) {
    QString lower = text;
    for (QChar& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return lower.contains(QStringLiteral("error"));
}

// Replaces the template's "%s" in order.
QString FormatCommand(const QString& format, const QStringList& values) {
    QString line;
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QStringLiteral("%s"), from);
        if (at < 0)
            break;
        line += format.mid(from, at - from) + value;
        from = at + 2;
    }
    return line + format.mid(from);
}

} // namespace

void RegisterArchiverLibrary(const QString& DllName, const QString& FuncName,
                             TArchiverCommand Func) {
    QMutexLocker lock(&libraryMutex);
    for (Library& library : Libraries()) {
        if (library.dllName.compare(DllName, Qt::CaseInsensitive) == 0 &&
            library.funcName == FuncName) {
            library.func = Func;
            return;
        }
    }
    Libraries().append({DllName, FuncName, Func});
}

TArchieverDll::TArchieverDll()
    : FDllName(QStringLiteral("UNKNOWN.DLL")), FFuncName(QStringLiteral("UNKNOWN")),
      FExtractCommand(QStringLiteral("UNKNOWN")), FCompressCommand(QStringLiteral("UNKNOWN")) {}

TArchieverDll::~TArchieverDll() {
    UnloadDll();
}

bool TArchieverDll::LoadDll(QString& ErrorText) {
    QMutexLocker lock(&libraryMutex);
    bool libraryFound = false;
    for (const Library& library : Libraries()) {
        if (library.dllName.compare(FDllName, Qt::CaseInsensitive) != 0)
            continue;
        libraryFound = true;
        if (library.funcName == FFuncName) {
            FFunc = library.func;
            return true;
        }
    }
    ErrorText =
        libraryFound
            ? QStringLiteral("The entry point %1 was not found in %2.").arg(FFuncName, FDllName)
            : QStringLiteral("The library %1 was not found.").arg(FDllName);
    return false;
}

void TArchieverDll::UnloadDll() {
    FFunc = nullptr;
}

bool TArchieverDll::RunCommand(const QString& CommandLine, QString& Output) {
    bool ok = LoadDll(Output);
    if (ok) {
        Output.clear();
        try {
            FFunc(CommandLine, Output);
            ok = !ReportsError(Output);
        } catch (const std::exception& e) {
            // The command did not finish: whatever it unpacked must not be used.
            Output = QStringLiteral("%1, %2").arg(QString::fromLocal8Bit(e.what()), Output);
            ok = false;
        }
    }
    UnloadDll();
    Output = QStringLiteral("%1 (in %2) OUTPUT:\r\n%3").arg(FFuncName, FDllName, Output);
    for (qsizetype length = -1; length != Output.size();) {
        length = Output.size();
        Output.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
    }
    return ok;
}

bool TArchieverDll::Compress(const QStringList& Files, const QString& ArchiveName, QString& Output,
                             bool /*SelfExtract*/) {
    const QString base = FirstEntryFolder(Files);
    QString fileArguments;
    for (QString entry : Files) {
        if (QFileInfo(entry).isDir())
            entry += entry.endsWith(u'/') ? QStringLiteral("*") : QStringLiteral("/*");
        fileArguments += QuoteArgument(StripPrefix(entry, base)) + u' ';
    }
    return RunCommand(FormatCommand(FCompressCommand, {QuoteArgument(ArchiveName),
                                                       QuoteArgument(base), fileArguments}),
                      Output);
}

bool TArchieverDll::Extract(const QString& ArchiveName, const QString& DestFolder,
                            QString& Output) {
    return RunCommand(
        FormatCommand(FExtractCommand, {QuoteArgument(ArchiveName), QuoteArgument(DestFolder)}),
        Output);
}

TArchieverDll7zip32::TArchieverDll7zip32() {
    FDllName = QStringLiteral("7-zip32.dll");
    FFuncName = QStringLiteral("SevenZip");
    FCompressCommand = QStringLiteral("a -r -hide %s %s %s");
    FExtractCommand = QStringLiteral("x -hide %s -o%s");
}

TArchieverDllUnlha32::TArchieverDllUnlha32() {
    FDllName = QStringLiteral("UNLHA32.DLL");
    FFuncName = QStringLiteral("Unlha");
    FCompressCommand = QStringLiteral("a -a1 -r2 -x1 -l1 -jp0 -o2 -ji0, jyd1, jso1 %s %s %s");
    FExtractCommand = QStringLiteral("e -a1 -r2 -x1 -jp0 -c0 -m1 -n1 -gm0 -ja1 %s %s");
}

QString QuoteArgument(const QString& Value) {
    return u'"' + QString(Value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString FirstEntryFolder(const QStringList& Files) {
    if (Files.isEmpty())
        return QString();
    return Files.first().left(Files.first().lastIndexOf(u'/') + 1);
}

QString StripPrefix(const QString& Entry, const QString& Prefix) {
    return Entry.startsWith(Prefix) ? Entry.mid(Prefix.size()) : Entry;
}
