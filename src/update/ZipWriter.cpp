#include "update/ZipWriter.h"

#include "common/Cp932.h"
#include "common/FilePath.h"
#include "update/ArchiveCommandLine.h"
#include "update/LibArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace Archiver {

namespace {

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
        anchor_ = WithSlash(anchor_);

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

} // namespace

void AddToZip(const QStringList& arguments, bool recurse, Report& report) {
    const ThreadLocale utf8("C.UTF-8");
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

} // namespace Archiver
