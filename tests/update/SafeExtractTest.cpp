#include "update/SafeExtract.h"

#include "support/TestArchive.h"
#include "update/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kFixtures = QStringLiteral(QX_FIXTURES_DIR "/archive/");

// A folder's content: relative path -> file content; folders end with "/".
using Tree = QMap<QString, QByteArray>;

Tree ListTree(const QString& root) {
    namespace fs = std::filesystem;
    Tree tree;
    const fs::path base(QFile::encodeName(root).toStdString());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
        const QString relative = QFile::decodeName(
            QByteArray::fromStdString(entry.path().lexically_relative(base).native()));
        if (entry.is_directory() && !entry.is_symlink()) {
            tree[relative + u'/'] = {};
        } else if (entry.is_symlink()) {
            tree[relative] = "(link)";
        } else if (entry.file_size() > 1024 * 1024) { // a bomb's output is not read in
            tree[relative] = QByteArray::number(qulonglong(entry.file_size())) + " bytes";
        } else {
            QFile file(QFile::decodeName(QByteArray::fromStdString(entry.path().native())));
            tree[relative] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
    }
    return tree;
}

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where each entry's header begins, as libarchive reads the archive.
std::vector<qint64> HeaderOffsets(const QString& path) {
    std::vector<qint64> offsets;
    archive* a = archive_read_new();
    archive_read_support_format_zip_streamable(a);
    archive_read_support_format_lha(a);
    archive_read_set_options(a, "hdrcharset=CP932");
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 4096) == ARCHIVE_OK) {
        archive_entry* entry;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK)
            offsets.push_back(archive_read_header_position(a));
    }
    archive_read_free(a);
    return offsets;
}

struct HostileCase {
    std::string name;
    QByteArray archive; // the archive's bytes
    const char* reason; // part of the report's error line
};

// Copies of well-formed archives cut exactly where an entry begins, and without their last
// byte, which for LHA is the end mark. (The LHA decoders read ahead, so a cut right after a
// compressed entry may already fail as a cut body; after a stored entry or a folder only the
// missing end mark tells.)
std::vector<HostileCase> CutAtEntryBoundaries() {
    std::vector<HostileCase> cases;
    for (const char* fixture : {"tree_lh0.lzh", "tree_lh5.lzh", "tree_lh5_level0.lzh",
                                "tree_lh5_level1.lzh", "tree_lh6.lzh", "tree_lh7.lzh"}) {
        const QString path = kFixtures + QLatin1String(fixture);
        const QByteArray whole = ReadFile(path);
        const std::vector<qint64> offsets = HeaderOffsets(path);
        EXPECT_EQ(offsets.size(), 7u) << fixture;
        for (qint64 offset : offsets)
            if (offset > 0)
                cases.push_back({std::string(fixture) + " cut at " + std::to_string(offset),
                                 whole.left(offset), "ERROR: "});
        cases.push_back(
            {std::string(fixture) + " without its end mark", whole.chopped(1), "no end mark"});
    }
    const QString zip = kFixtures + QStringLiteral("tree_cp932.zip");
    for (qint64 offset : HeaderOffsets(zip))
        if (offset > 0)
            cases.push_back({"tree_cp932.zip cut at " + std::to_string(offset),
                             ReadFile(zip).left(offset), "ERROR: "});
    return cases;
}

// Every failed extraction takes away what it wrote and keeps what was there before.
TEST(SafeExtract, HostileArchivesFailAndLeaveOnlyWhatWasThereBefore) {
    std::vector<HostileCase> cases = {
        {"3 GiB declared in 120 bytes", ReadFile(kFixtures + "bomb_declared.zip"),
         "ERROR: refused: the archive's files declare 3221225472 bytes, more than 200 times the "
         "archive's own 120 bytes"},
        {"entries that declare no size", ReadFile(kFixtures + "no_sizes.zip"),
         "a.txt: refused, the entry declares no size"},
        {"ZIP cut inside an entry", ReadFile(kFixtures + "truncated.zip"), "ZIP decompression"},
        {"LHA cut inside an entry", ReadFile(kFixtures + "truncated.lzh"), "Truncated LHa"},
        {"data that does not match its check sum", ReadFile(kFixtures + "corrupt_crc.zip"),
         "ZIP bad CRC"},
        // libarchive stops writing the entry at its declared size and reports it.
        {"an entry that inflates beyond its declared size", ReadFile(kFixtures + "overrun.zip"),
         "big.bin: Too much data: Truncating file at 100 bytes"},
    };
    for (HostileCase& cut : CutAtEntryBoundaries())
        cases.push_back(std::move(cut));
    const Tree before{{"keep.txt", "from an earlier run"}, {"sub/", {}}, {"sub/old.txt", "old"}};

    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString archive = root.filePath(QStringLiteral("package"));
        WriteFile(archive, c.archive);
        const QString dest = root.filePath(QStringLiteral("work/"));
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!it.key().endsWith(u'/'))
                WriteFile(dest + it.key(), it.value());

        Archiver::Report report;
        Archiver::ExtractArchive(archive, dest, true, report);

        EXPECT_TRUE(report.Failed());
        EXPECT_TRUE(report.Text().contains(QString::fromUtf8(c.reason)))
            << report.Text().toStdString();
        EXPECT_EQ(ListTree(dest), before);
    }
}

// libarchive writes an entry whose path is longer than the system's limit for one call by
// entering the folders on the way; a failure later in the archive still takes all of it away.
TEST(SafeExtract, FailureRemovesPathsBeyondTheSystemLimit) {
    QString deep = QStringLiteral("deep");
    for (int i = 0; deep.size() <= PATH_MAX + 200; ++i)
        deep += u'/' + QString(150, QChar(u'a' + i % 26));
    const QString file = deep + QStringLiteral("/file.txt");
    QTemporaryDir root;
    const QString archive = root.filePath(QStringLiteral("package.zip"));
    WriteFile(archive, TestArchive::Zip({{QStringLiteral("first.txt"), "first"},
                                         {deep + u'/', {}},
                                         {file, "far down"},
                                         {QStringLiteral("deep/near.txt"), "near"},
                                         {QStringLiteral("../outside.txt"), "refused"}}));
    const QString dest = root.filePath(QStringLiteral("work/"));
    const Tree before{{"keep.txt", "from an earlier run"}, {"sub/", {}}, {"sub/old.txt", "old"}};
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!it.key().endsWith(u'/'))
            WriteFile(dest + it.key(), it.value());

    Archiver::Report report;
    Archiver::ExtractArchive(archive, dest, true, report);

    // The refused entry is the only complaint: the deep entries were written, and all that
    // was written is removed without a warning.
    EXPECT_EQ(report.Text().toStdString(), "ERROR: ../outside.txt: refused, the path leads "
                                           "outside the destination folder\r\n");
    ASSERT_FALSE(QFileInfo::exists(dest + QStringLiteral("deep"))) << "left behind";
    EXPECT_EQ(ListTree(dest), before);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("outside.txt"))));
}

// A small file system of its own, mounted for one test (root only, as in CI).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& folder) : folder_(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        if (::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=1m") == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
    std::string error_;
};

TEST(SafeExtract, RefusesWhatTheDestinationHasNoRoomFor) {
    QTemporaryDir root;
    const QString small = root.filePath(QStringLiteral("small"));
    SmallFileSystem disk(small);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here (" << disk.error()
                     << "); CI runs this as root";

    // 2 MiB that do not compress: the archive is as large as what it holds, no bomb.
    QByteArray noise(2 * 1024 * 1024, '\0');
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    WriteFile(root.filePath(QStringLiteral("in/noise.bin")), noise);
    const QString archive = root.filePath(QStringLiteral("noise.zip"));
    Archiver::Report zipped;
    Archiver::AddToZip({archive, root.filePath(QStringLiteral("in/")), "noise.bin"}, false, zipped);
    ASSERT_FALSE(zipped.Failed()) << zipped.Text().toStdString();

    Archiver::Report report;
    Archiver::ExtractArchive(archive, small + QStringLiteral("/work/"), true, report);
    EXPECT_TRUE(report.Failed());
    EXPECT_TRUE(report.Text().contains(QStringLiteral(
        "ERROR: refused: the archive's files need 2097152 bytes, the destination folder has")))
        << report.Text().toStdString();
    EXPECT_EQ(ListTree(small), (Tree{{"work/", {}}}));

    // What fits, including the rounding of every file to whole blocks, is extracted.
    Archiver::Report fits;
    Archiver::ExtractArchive(kFixtures + QStringLiteral("tree_cp932.zip"),
                             small + QStringLiteral("/work/"), true, fits);
    EXPECT_FALSE(fits.Failed()) << fits.Text().toStdString();
}

} // namespace
