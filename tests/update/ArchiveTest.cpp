/*
 * Runs the two archiver wrappers against real files in temporary folders and checks three results:
 * the returned success flag, the report text and what ends up on disk. Extract and Compress build
 * a command line and RunCommand interprets one directly, so the tests enter at both levels, and a
 * recording library stands in where only the built line matters. Disk content is compared as a map
 * from ListTree, and stored ZIP names are read byte by byte with ZipNames. The tests share
 * read-only fixtures and constants, while library registrations, the recorded line and the working
 * folder are process-wide, so tests that use them must set or restore them.
 */
#include "update/Archive.h"
#include "update/ArchiveCommandLine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>

// Readable failure messages. Static: other test files may print these types their own way.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
// Bytes outside the listed characters, letters, digits and "~" appear as %XX, so line ends and
// code page 932 text stay visible in a failure message: "x\r\n" prints as "x%0D%0A".
static void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toPercentEncoding(" /.-_@").toStdString() << '"';
}
// Relies on the two overloads above, which must stay declared before it. QMap iterates in key
// order, so the expected and the actual tree are printed in the same order and can be compared
// line by line.
static void PrintTo(const QMap<QString, QByteArray>& tree, std::ostream* os) {
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        *os << "\n  ";
        PrintTo(it.key(), os);
        *os << " = ";
        PrintTo(it.value(), os);
    }
}

namespace {

// Ends with a separator because fixture names are appended to it directly.
const QString kFixtures = QStringLiteral(QX_FIXTURES_DIR "/archive/");
// The first line of a report, made of the entry point's name and the library's name. The tests
// compare it literally, with its spelling and CRLF.
const QString kSevenZipHeader = QStringLiteral("SevenZip (in 7-zip32.dll) OUTPUT:\r\n");
const QString kUnlhaHeader = QStringLiteral("Unlha (in UNLHA32.DLL) OUTPUT:\r\n");

enum class Wrapper { SevenZip, Unlha };

// A folder's content: relative path -> file content; folders end with "/" and have no
// content, links are "name@" -> target.
using Tree = QMap<QString, QByteArray>;

// Paths are converted with encodeName and decodeName so that Japanese names survive the trip
// through std::filesystem. The root must exist: the iterator throws on a missing folder, which
// fails the calling test. Links to folders are listed but not entered.
Tree ListTree(const QString& root) {
    namespace fs = std::filesystem;
    Tree tree;
    const fs::path base(QFile::encodeName(root).toStdString());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
        const QString relative = QFile::decodeName(
            QByteArray::fromStdString(entry.path().lexically_relative(base).native()));
        // Must be asked before is_directory(), which follows links: a link to a folder would
        // otherwise be listed as a plain folder and its target lost.
        if (entry.is_symlink()) {
            tree[relative + u'@'] =
                QByteArray::fromStdString(fs::read_symlink(entry.path()).native());
        } else if (entry.is_directory()) {
            tree[relative + u'/'] = {};
        } else {
            QFile file(QFile::decodeName(QByteArray::fromStdString(entry.path().native())));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
            tree[relative] = file.readAll();
        }
    }
    return tree;
}

// Everything under root that is not under the given folder.
Tree OutsideOf(const QString& root, const QString& folder) {
    Tree tree = ListTree(root);
    // A plain prefix comparison. "work/dest/" removes that folder's own key and its content but
    // keeps "work/"; without the final separator a sibling such as "work/dest2/" would be dropped
    // as well.
    tree.removeIf([&](const auto& item) { return item.key().startsWith(folder); });
    return tree;
}

// The lines "1" to "2000", each ended by a single LF: 9*2 + 90*3 + 900*4 + 1001*5 = 8893 bytes.
// The byte total expected in the extraction report depends on this.
QByteArray Numbers() {
    QByteArray text;
    for (int i = 1; i <= 2000; ++i)
        text += QByteArray::number(i) + '\n';
    return text;
}

// Raw code page 932 bytes, not UTF-8: names are converted on the way through an archive, but file
// content must come out unchanged.
const QByteArray kJapaneseContent("\x93\xfa\x96\x7b\x8c\xea\r\n"); // 日本語 in code page 932
const QByteArray kHyoContent("\x95\x5c\r\n"); // 表, whose second byte is a backslash

// Has to stay below the two content constants, since globals of one source file are initialized
// from top to bottom. The 4 files and 3 folders are also counted in the report text that the
// extraction test expects, so a change here needs new fixtures and a new report line.
const Tree kFixtureTree{
    {QStringLiteral("readme.txt"), "QX archive fixture\r\n"},
    {QStringLiteral("sub/"), {}},
    {QStringLiteral("sub/日本語.txt"), kJapaneseContent},
    {QStringLiteral("sub/表.txt"), kHyoContent},
    {QStringLiteral("sub/deep/"), {}},
    {QStringLiteral("sub/deep/num.txt"), Numbers()},
    {QStringLiteral("empty/"), {}},
};

// Uses a fresh wrapper object for each call, so no state of one extraction reaches the next
// through the object. The full report, header included, is left in output.
bool Extract(Wrapper wrapper, const QString& archive, const QString& dest, QString& output) {
    if (wrapper == Wrapper::SevenZip)
        return TArchieverDll7zip32().Extract(archive, dest, output);
    return TArchieverDllUnlha32().Extract(archive, dest, output);
}

// Creates missing parent folders first, as QFile::open does not. A failing ASSERT_TRUE leaves only
// this helper, not the calling test, which goes on with the failure recorded.
void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// The names in a ZIP archive's central directory, as stored, and whether each carries the
// UTF-8 flag.
QList<QPair<QByteArray, bool>> ZipNames(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray zip = file.readAll();
    // ZIP numbers are little-endian. Each char goes through quint8 first, because a signed char
    // above 0x7f would otherwise spread its sign bits: the bytes 00 08 give 0x0800.
    auto u16 = [&](qsizetype at) {
        return quint16(quint8(zip[at])) | quint16(quint8(zip[at + 1])) << 8;
    };
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    // The end-of-central-directory record is searched from the back, since it is the last record
    // and the same four bytes could occur earlier inside file data.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return {};
    QList<QPair<QByteArray, bool>> names;
    // Offset 16 of the end record holds the start of the central directory, offset 10 the number
    // of its entries.
    qsizetype at = u32(end + 16);
    for (int i = 0; i < u16(end + 10); ++i) {
        // A wrong signature discards the names gathered so far, so a damaged directory compares
        // unequal to an expected list instead of matching part of it.
        if (zip.mid(at, 4) != QByteArray("PK\x01\x02", 4))
            return {};
        const int nameLength = u16(at + 28);
        // Bit 11 (0x0800) of the flags at offset 8 says that the name is UTF-8. The name is kept
        // as raw bytes so that a test can see which encoding was stored.
        names.append({zip.mid(at + 46, nameLength), (u16(at + 8) & 0x0800) != 0});
        // A record is 46 fixed bytes followed by name, extra field and comment, whose lengths
        // stand at offsets 28, 30 and 32. For "x.txt" with neither extra field nor comment the
        // step is 51 bytes.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    return names;
}

// ---------------------------------------------------------------------------------------

struct WellFormedCase {
    const char* fixture;
    Wrapper wrapper;
    const char* copyAs = nullptr; // the archive is first copied to this name
    // Relative to the temporary root. It must start with "work/" and have a second level, because
    // the test cuts off the first two levels to find what was written elsewhere.
    const char* dest = "work/dest/";
};

// Each case extracts into a folder that does not exist yet and compares the destination with
// kFixtureTree. A listing of the whole root before and after shows that nothing else there was
// created, changed or removed.
TEST(ArchiveExtract, UnpacksEveryFormatWithFoldersAndJapaneseNames) {
    const WellFormedCase cases[] = {
        {"tree_cp932.zip", Wrapper::SevenZip},
        {"tree_utf8.zip", Wrapper::SevenZip},
        {"tree_lh0.lzh", Wrapper::Unlha},
        {"tree_lh5.lzh", Wrapper::Unlha},
        {"tree_lh5_level0.lzh", Wrapper::Unlha},
        {"tree_lh5_level1.lzh", Wrapper::Unlha},
        {"tree_lh6.lzh", Wrapper::Unlha},
        {"tree_lh7.lzh", Wrapper::Unlha},
        // Quotes and blanks in both paths survive the command line.
        {"tree_cp932.zip", Wrapper::SevenZip, "in/my \"pkg\" 1.zip", "work/dest \"x\" y/"},
        {"tree_lh5.lzh", Wrapper::Unlha, "in/\"quoted\".lzh", "work/a b/"},
        // A destination without the trailing separator, several levels missing.
        {"tree_lh5.lzh", Wrapper::Unlha, nullptr, "work/new/deeper/dest"},
    };
    for (const WellFormedCase& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " -> " + c.dest);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QString archive = kFixtures + QLatin1String(c.fixture);
        if (c.copyAs) {
            const QString copy = root.filePath(QString::fromUtf8(c.copyAs));
            // QFile::copy does not create folders, so the parent of the copy is made first.
            QDir().mkpath(QFileInfo(copy).path());
            ASSERT_TRUE(QFile::copy(archive, copy));
            archive = copy;
        }
        // Taken after the copy, so that the archive and its folder belong to the state that must
        // stay the same.
        const Tree before = ListTree(root.path());
        const QString dest = root.filePath(QString::fromUtf8(c.dest));

        QString output;
        EXPECT_TRUE(Extract(c.wrapper, archive, dest, output)) << output.toStdString();

        const QString header = c.wrapper == Wrapper::SevenZip ? kSevenZipHeader : kUnlhaHeader;
        // The byte count is the sum of the unpacked files: 20 for readme.txt, 8 and 4 for the two
        // Japanese ones and 8893 for num.txt, together 8925. The 3 folders are "sub/", "sub/deep/"
        // and "empty/".
        EXPECT_EQ(output,
                  header + QStringLiteral("4 files and 3 folders extracted (8925 bytes)\r\n"));
        EXPECT_EQ(ListTree(dest), kFixtureTree);
        EXPECT_EQ(QFileInfo(dest + QStringLiteral("/readme.txt")).lastModified().date().year(),
                  2024)
            << "file times are kept";
        // Keeps the first two levels: "work/new/deeper/dest" becomes "work/new", so the missing
        // levels that the extraction had to create are left out of the comparison too.
        const QString destFolder = QString::fromUtf8(c.dest).section(u'/', 0, 1);
        Tree after = OutsideOf(root.path(), destFolder);
        // "work/" itself did not exist before the extraction and is the one new folder allowed
        // outside destFolder.
        after.removeIf([](const auto& item) { return item.key() == u"work/"; });
        EXPECT_EQ(after, before);
    }
}

// The old readme.txt has 43 bytes and the new one 20, so writing over it without truncating would
// leave the old tail and break the tree comparison.
TEST(ArchiveExtract, ReplacesFilesOfAnEarlierRun) {
    QTemporaryDir root;
    const QString dest = root.filePath(QStringLiteral("dest/"));
    WriteFile(dest + QStringLiteral("readme.txt"), "old content that is longer than the new one");
    QString output;
    ASSERT_TRUE(
        Extract(Wrapper::SevenZip, kFixtures + QStringLiteral("tree_cp932.zip"), dest, output))
        << output.toStdString();
    // The second run finds every file and folder of the archive already in place and must still
    // succeed with the same tree.
    ASSERT_TRUE(
        Extract(Wrapper::SevenZip, kFixtures + QStringLiteral("tree_cp932.zip"), dest, output))
        << output.toStdString();
    EXPECT_EQ(ListTree(dest), kFixtureTree);
}

struct RefusedCase {
    const char* fixture;
    const char* reason; // part of the report's error line
};

// An entry that must not be written makes the whole extraction fail: the report names the reason,
// the destination ends up empty and nothing appears around it. ListTree(dest) also needs the
// destination folder itself to be there afterwards, since it throws on a missing one.
TEST(ArchiveExtract, RefusesEntriesThatWouldLandOutsideTheDestination) {
    const QString absoluteTarget = QStringLiteral("/tmp/qx-archive-fixture-absolute.txt");
    // This target lies outside the temporary folder, so a file left by an earlier run has to go
    // first, or the check at the end of each case would fail for the wrong reason.
    QFile::remove(absoluteTarget);
    const RefusedCase cases[] = {
        {"zipslip.zip", "../evil.txt: refused, the path leads outside"},
        {"zipslip_deep.zip", "sub/../../evil.txt: refused, the path leads outside"},
        {"zipslip_many.zip", "evil19.txt: refused, the path leads outside the destination "
                             "folder\r\nERROR: 5 more not listed\r\n"},
        {"zipslip_backslash.zip", "../evil.txt: refused, the path leads outside"},
        {"absolute.zip", "/tmp/qx-archive-fixture-absolute.txt: refused, the path is absolute"},
        // The links are refused; "escape/evil.txt" would land in a plain folder inside.
        {"symlink_out.zip", "escape: refused, a link that may lead outside"},
        // A link that stays inside is made, but nothing is written through it.
        {"symlink_through.zip", "Cannot extract through symlink"},
        {"special.zip", "dev: refused, not a file, folder or symbolic link"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        QTemporaryDir root;
        // Two levels deep on purpose: "../evil.txt" would land in "work/evil.txt" and so would
        // "sub/../../evil.txt", both still under the temporary root, where OutsideOf finds them.
        const QString dest = root.filePath(QStringLiteral("work/dest/"));
        QString output;
        EXPECT_FALSE(
            Extract(Wrapper::SevenZip, kFixtures + QLatin1String(c.fixture), dest, output));
        // The error must follow the header directly, with no other report line before it.
        EXPECT_TRUE(output.startsWith(kSevenZipHeader + QStringLiteral("ERROR: ")))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.reason))) << output.toStdString();
        // The extraction failed, so what it wrote inside is gone too.
        EXPECT_EQ(ListTree(dest), Tree());
        // The inner parentheses keep the commas of the braces from being read as separate macro
        // arguments.
        EXPECT_EQ(OutsideOf(root.path(), QStringLiteral("work/dest/")), (Tree{{"work/", {}}}));
        EXPECT_FALSE(QFileInfo::exists(absoluteTarget));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escape")));
    }
}

struct DamagedCase {
    const char* archive; // fixture name, or a name that does not exist
    const char* dest;    // relative to the temporary root
    const char* reason;
};

TEST(ArchiveExtract, FailsWithAnErrorReportOnDamagedOrMissingInput) {
    const DamagedCase cases[] = {
        {"not_an_archive.zip", "dest/", "Unrecognized archive format"},
        {"empty.zip", "dest/", "Unrecognized archive format"},
        {"truncated.zip", "dest/", "sub/deep/num.txt: ZIP decompression failed"},
        {"truncated.lzh", "dest/", "sub/deep/num.txt: Truncated LHa file body"},
        {"corrupt_crc.zip", "dest/", "data.txt: ZIP bad CRC"},
        {"no_such_archive.zip", "dest/", "cannot open the archive"},
        // "blocker" is a file, so no folder can be made below it.
        {"tree_cp932.zip", "blocker/dest/", "cannot create the destination folder"},
    };
    // Every case runs through both wrappers, ZIP files through UNLHA and LZH files through 7-zip
    // included, so each expected reason must be text that both of them report.
    for (const Wrapper wrapper : {Wrapper::SevenZip, Wrapper::Unlha}) {
        for (const DamagedCase& c : cases) {
            SCOPED_TRACE(c.archive);
            QTemporaryDir root;
            // Written for each case, though only the one with "blocker/dest/" runs into it.
            WriteFile(root.filePath(QStringLiteral("blocker")), "a file");
            QString output;
            EXPECT_FALSE(Extract(wrapper, kFixtures + QLatin1String(c.archive),
                                 root.filePath(QString::fromUtf8(c.dest)), output));
            // The leading line break requires the error to start a line of its own after the
            // header.
            EXPECT_TRUE(output.contains(QStringLiteral("\r\nERROR: "))) << output.toStdString();
            EXPECT_TRUE(output.contains(QString::fromUtf8(c.reason))) << output.toStdString();
        }
    }
}

// Both paths are relative and must be resolved against the working folder at the time of the call.
// That folder belongs to the whole process, so the test keeps the results in variables and checks
// them only after the old folder is back.
TEST(ArchiveExtract, ResolvesRelativePathsAndLeavesTheWorkingFolderAsItWas) {
    QTemporaryDir root;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    // Not asserted here: ASSERT_TRUE would return at once and leave the later tests in a temporary
    // folder that is about to be deleted.
    const bool copied =
        QFile::copy(kFixtures + QStringLiteral("tree_lh5.lzh"), QStringLiteral("pkg.lzh"));
    QString output;
    const bool ok =
        Extract(Wrapper::Unlha, QStringLiteral("pkg.lzh"), QStringLiteral("out/"), output);
    const QString after = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(previous));

    ASSERT_TRUE(copied);
    EXPECT_TRUE(ok) << output.toStdString();
    // currentPath() reports the folder with symbolic links resolved, so the temporary path must be
    // resolved as well before the two can match.
    EXPECT_EQ(after, QFileInfo(root.path()).canonicalFilePath());
    EXPECT_EQ(ListTree(root.filePath(QStringLiteral("out"))), kFixtureTree);
}

// The missing archive has to be noticed before the destination is created; a failed call must not
// leave an empty folder behind.
TEST(ArchiveExtract, MissingArchiveCreatesNoDestination) {
    QTemporaryDir root;
    const QString dest = root.filePath(QStringLiteral("dest/"));
    QString output;
    EXPECT_FALSE(
        Extract(Wrapper::SevenZip, root.filePath(QStringLiteral("none.zip")), dest, output));
    EXPECT_FALSE(QFileInfo::exists(dest));
}

// ---------------------------------------------------------------------------------------
// Command lines built from the templates, seen by a library that records them.

QString capturedLine;

// Takes the place of a real library: it keeps the line for the test and returns a fixed text,
// which must then appear behind the report header.
void Capture(const QString& commandLine, QString& output) {
    capturedLine = commandLine;
    output = QStringLiteral("done");
}

// Keeps the command templates of Base but redirects the call: with the library and function names
// replaced, the line that Base builds goes to Capture, so no archive is read or written.
template <class Base> class Capturing : public Base {
public:
    Capturing() {
        RegisterArchiverLibrary(QStringLiteral("CAPTURE.DLL"), QStringLiteral("Capture"), Capture);
        // FDllName is a member of a base that depends on the template parameter, so the compiler
        // finds it only through this->.
        this->FDllName = QStringLiteral("CAPTURE.DLL");
        this->FFuncName = QStringLiteral("Capture");
    }
};

struct CommandLineCase {
    const char* name;
    // The temporary folder is known only at run time, so it is passed in as an argument, and the
    // expected text carries "<base>" in its place.
    std::function<void(const QString& base, QString& output)> call;
    const char* expected; // "<base>" stands for the temporary folder with its trailing "/"
};

// Compares the lines character by character, trailing blanks and all. The compress lines name the
// archive, then the base folder, then one quoted pattern per entry, each followed by a blank.
TEST(ArchiveCommandLine, FollowsTheTemplatesWithQuotedArguments) {
    QTemporaryDir root;
    const QString base = root.path() + u'/';
    WriteFile(base + QStringLiteral("x.txt"), "x");
    QDir().mkpath(base + QStringLiteral("sub"));
    const CommandLineCase cases[] = {
        {"7-zip extract",
         [](const QString&, QString& out) {
             // A quote inside an argument is doubled: a"b.zip appears in the line as a""b.zip
             // between the outer quotes.
             Capturing<TArchieverDll7zip32>().Extract(QStringLiteral("/w/a\"b.zip"),
                                                      QStringLiteral("/w/dest/"), out);
         },
         "x -hide \"/w/a\"\"b.zip\" -o\"/w/dest/\""},
        {"UNLHA extract",
         [](const QString&, QString& out) {
             Capturing<TArchieverDllUnlha32>().Extract(QStringLiteral("/w/p.lzh"),
                                                       QStringLiteral("/w/dest/"), out);
         },
         "e -a1 -r2 -x1 -jp0 -c0 -m1 -n1 -gm0 -ja1 \"/w/p.lzh\" \"/w/dest/\""},
        {"7-zip compress of a file and a folder",
         [](const QString& b, QString& out) {
             Capturing<TArchieverDll7zip32>().Compress({b + "x.txt", b + "sub"}, "/t/out.zip", out);
         },
         "a -r -hide \"/t/out.zip\" \"<base>\" \"x.txt\" \"sub/*\" "},
        {"a folder given with its trailing separator",
         [](const QString& b, QString& out) {
             Capturing<TArchieverDll7zip32>().Compress({b + "x.txt", b + "sub/"}, "/t/out.zip",
                                                       out);
         },
         "a -r -hide \"/t/out.zip\" \"<base>\" \"x.txt\" \"sub/*\" "},
        {"an entry outside the base folder keeps its full path",
         [](const QString& b, QString& out) {
             Capturing<TArchieverDll7zip32>().Compress({b + "x.txt", "/elsewhere/y.txt"},
                                                       "/t/o.zip", out);
         },
         "a -r -hide \"/t/o.zip\" \"<base>\" \"x.txt\" \"/elsewhere/y.txt\" "},
        {"no files",
         [](const QString&, QString& out) {
             // With no first entry to take a folder from, the base argument is an empty pair of
             // quotes and no pattern follows.
             Capturing<TArchieverDll7zip32>().Compress({}, "/t/out.zip", out);
         },
         "a -r -hide \"/t/out.zip\" \"\" "},
        {"UNLHA compress, the switches as written",
         [](const QString& b, QString& out) {
             Capturing<TArchieverDllUnlha32>().Compress({b + "x.txt"}, "/t/out.lzh", out);
         },
         "a -a1 -r2 -x1 -l1 -jp0 -o2 -ji0, jyd1, jso1 \"/t/out.lzh\" \"<base>\" \"x.txt\" "},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a call which never reaches Capture cannot pass with the
        // line of the case before.
        capturedLine.clear();
        QString output;
        c.call(base, output);
        EXPECT_EQ(capturedLine,
                  QString::fromUtf8(c.expected).replace(QStringLiteral("<base>"), base));
        EXPECT_EQ(output, QStringLiteral("Capture (in CAPTURE.DLL) OUTPUT:\r\ndone"));
    }
}

// ---------------------------------------------------------------------------------------
// The report: header, empty lines, the success rule, failures to load.

class TNamedArchiver : public TArchieverDll {
public:
    // Puts arbitrary names into the plain base class, so that RunCommand can be sent to a
    // scripted, a built-in or an absent library.
    TNamedArchiver(const QString& dllName, const QString& funcName) {
        FDllName = dllName;
        FFuncName = funcName;
    }
};

struct ReportCase {
    const char* funcName; // registered in SCRIPTED.DLL unless the library is another
    // When null, nothing is registered and the case depends on what its dllName and funcName lead
    // to.
    TArchiverCommand func;
    bool expectedOk;
    const char* expectedOutput;
    const char* dllName = "SCRIPTED.DLL";
};

// Success is decided by a search for "error" in any ASCII letter case, inside longer words too:
// "TERRORS" fails. A missing library, a missing entry point and an exception fail even without
// that word. Empty lines are dropped, so "one\r\n\r\n\r\ntwo" becomes "one\r\ntwo".
TEST(ArchiveReport, FoldsEmptyLinesAndFailsOnTheWordError) {
    const ReportCase cases[] = {
        {"Lines",
         [](const QString&, QString& out) { out = "one\r\n\r\n\r\ntwo\r\n\r\nthree\r\n\r\n"; },
         true, "Lines (in SCRIPTED.DLL) OUTPUT:\r\none\r\ntwo\r\nthree\r\n"},
        {"Empty", [](const QString&, QString& out) { out.clear(); }, true,
         "Empty (in SCRIPTED.DLL) OUTPUT:\r\n"},
        {"Mixed", [](const QString&, QString& out) { out = "All fine\r\nan eRRoR after all"; },
         false, "Mixed (in SCRIPTED.DLL) OUTPUT:\r\nAll fine\r\nan eRRoR after all"},
        {"Terrors", [](const QString&, QString& out) { out = "TERRORS"; }, false,
         "Terrors (in SCRIPTED.DLL) OUTPUT:\r\nTERRORS"},
        // Only ASCII letters count.
        {"Wide", [](const QString&, QString& out) { out = QStringLiteral("ＥＲＲＯＲ"); }, true,
         "Wide (in SCRIPTED.DLL) OUTPUT:\r\nＥＲＲＯＲ"},
        // An exception ends the command unfinished: a failure.
        {"Throws",
         [](const QString&, QString& out) {
             // Text set before the exception is kept: the report puts the exception's message in
             // front, giving "broken, partial". Neither part contains "error", so the failure
             // comes from the exception alone.
             out = "partial";
             throw std::runtime_error("broken");
         },
         false, "Throws (in SCRIPTED.DLL) OUTPUT:\r\nbroken, partial"},
        {"SevenZip", nullptr, false,
         "SevenZip (in NOTHERE.DLL) OUTPUT:\r\nThe library NOTHERE.DLL was not found.",
         "NOTHERE.DLL"},
        // The entry point's name must match exactly.
        {"sevenzip", nullptr, false,
         "sevenzip (in 7-zip32.dll) OUTPUT:\r\nThe entry point sevenzip was not found in "
         "7-zip32.dll.",
         "7-zip32.dll"},
        // The library name is found in any letter case; the built-in one reports its usage.
        {"SevenZip", nullptr, false,
         "SevenZip (in 7-ZIP32.DLL) OUTPUT:\r\nERROR: usage: x <archive> -o<folder>\r\n",
         "7-ZIP32.DLL"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.funcName);
        // Each scripted case has a function name of its own, as the registrations of earlier cases
        // are not removed here.
        if (c.func)
            RegisterArchiverLibrary(QString::fromUtf8(c.dllName), QString::fromUtf8(c.funcName),
                                    c.func);
        TNamedArchiver archiver(QString::fromUtf8(c.dllName), QString::fromUtf8(c.funcName));
        QString output;
        // The scripted functions ignore this line. The built-in library does read it and, as it
        // has no -o folder, answers with its usage text.
        EXPECT_EQ(archiver.RunCommand(QStringLiteral("x \"a.zip\""), output), c.expectedOk);
        EXPECT_EQ(output, QString::fromUtf8(c.expectedOutput));
    }
}

// ---------------------------------------------------------------------------------------
// The command language of the built-in libraries.

struct CommandCase {
    const char* name;
    Wrapper wrapper;
    const char* line; // <fixtures>/ and <dest>/ are replaced
    bool expectedOk;
    Tree expectedDest; // checked when expectedOk
    // Must be set when expectedOk is false, as the test then looks for it in the report.
    const char* reason = nullptr;
};

// Calls RunCommand with handwritten lines, past the templates of Extract and Compress, to pin down
// what each built-in library accepts: the same letter "e" drops folders in both, but UNLHA keeps
// them when -x1 is given.
TEST(ArchiveCommands, InterpretTheSwitchesTheyKnowAndRefuseTheRest) {
    // The result when folders are dropped: all four files side by side, and no entry for "sub/",
    // "sub/deep/" or "empty/".
    const Tree flat{{"readme.txt", "QX archive fixture\r\n"},
                    {"日本語.txt", kJapaneseContent},
                    {"表.txt", kHyoContent},
                    {"num.txt", Numbers()}};
    const CommandCase cases[] = {
        {"7-zip e drops the folders", Wrapper::SevenZip,
         "e -hide \"<fixtures>/tree_cp932.zip\" -o\"<dest>/\"", true, flat},
        {"UNLHA e without -x1 drops the folders", Wrapper::Unlha,
         "e -a1 \"<fixtures>/tree_lh5.lzh\" \"<dest>/\"", true, flat},
        {"UNLHA x keeps them", Wrapper::Unlha, "x \"<fixtures>/tree_lh7.lzh\" \"<dest>/\"", true,
         kFixtureTree},
        {"UNLHA reads ZIP too", Wrapper::Unlha, "e -x1 \"<fixtures>/tree_utf8.zip\" \"<dest>\"",
         true, kFixtureTree},
        {"7-zip x without -o",
         Wrapper::SevenZip,
         "x -hide \"<fixtures>/tree_cp932.zip\"",
         false,
         {},
         "ERROR: usage: x <archive> -o<folder>"},
        {"unknown 7-zip switch",
         Wrapper::SevenZip,
         "x -y \"<fixtures>/tree_cp932.zip\" -o\"<dest>/\"",
         false,
         {},
         "ERROR: unknown switch -y"},
        {"unknown 7-zip command",
         Wrapper::SevenZip,
         "t \"<fixtures>/tree_cp932.zip\"",
         false,
         {},
         "ERROR: unknown command \"t\""},
        {"unknown UNLHA switch",
         Wrapper::Unlha,
         "e -q1 \"<fixtures>/tree_lh5.lzh\" \"<dest>/\"",
         false,
         {},
         "ERROR: unknown switch -q1"},
        {"UNLHA writes nothing",
         Wrapper::Unlha,
         "s -gw \"<dest>/x.tmp\" \"<dest>/\" -gr\"x.tmp\" -x1 -r2 -gx0 -gw4",
         false,
         {},
         "ERROR: command \"s\" is not supported"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString dest = root.filePath(QStringLiteral("dest"));
        QString line = QString::fromUtf8(c.line);
        // "<fixtures>/" is replaced together with its separator because kFixtures brings one
        // along. "<dest>" is replaced without, so a case can choose whether the folder is given
        // with a trailing separator.
        line.replace(QStringLiteral("<fixtures>/"), kFixtures)
            .replace(QStringLiteral("<dest>"), dest);
        QString output;
        const bool ok = c.wrapper == Wrapper::SevenZip
                            ? TArchieverDll7zip32().RunCommand(line, output)
                            : TArchieverDllUnlha32().RunCommand(line, output);
        EXPECT_EQ(ok, c.expectedOk) << output.toStdString();
        // The tree is read only after a success: a refused command need not have created the
        // folder, and ListTree throws when it is missing.
        if (c.expectedOk)
            EXPECT_EQ(ListTree(dest), c.expectedDest);
        else
            EXPECT_TRUE(output.contains(QString::fromUtf8(c.reason))) << output.toStdString();
    }
}

// ---------------------------------------------------------------------------------------
// Compress

class ArchiveCompress : public ::testing::Test {
protected:
    // Fatal failures in here, those inside WriteFile included, keep the test body from running on
    // an incomplete folder.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        base_ = root_.filePath(QStringLiteral("base/"));
        WriteFile(base_ + QStringLiteral("x.txt"), "x\r\n");
        // Starts with "-" to show that a quoted file name is added as a file and not taken for a
        // switch.
        WriteFile(base_ + QStringLiteral("-memo.txt"), "a name like a switch");
        // Must stay out of an archive that does not list it, yet be found by the pattern "*.txt".
        WriteFile(base_ + QStringLiteral("other.txt"), "not listed");
        WriteFile(base_ + QStringLiteral("sub/日本語.txt"), kJapaneseContent);
        WriteFile(base_ + QStringLiteral("sub/inner/é.txt"), "accent");
        WriteFile(base_ + QStringLiteral("sub/inner/b.dat"), QByteArray(300000, 'b'));
        // Holds no file whose path would imply it, so it survives only if folders get entries of
        // their own.
        QDir().mkpath(base_ + QStringLiteral("sub/empty"));
        // Kept outside base_, so no pattern can pick up the archive itself and the folder can be
        // checked for leftovers.
        archive_ = root_.filePath(QStringLiteral("out/send.zip"));
        QDir().mkpath(QFileInfo(archive_).path());
    }

    QTemporaryDir root_;
    QString base_;
    QString archive_;
};

TEST_F(ArchiveCompress, StoresFilesAndFoldersRelativeToTheBaseFolderAndUnpacksThemAgain) {
    QString output;
    ASSERT_TRUE(TArchieverDll7zip32().Compress(
        {base_ + "x.txt", base_ + "sub", base_ + "-memo.txt"}, archive_, output))
        << output.toStdString();
    // 3 bytes of x.txt, 20 of -memo.txt, 8 and 6 of the two files with non-ASCII names and 300000
    // of b.dat make 300037. The folders are "sub/", "sub/empty/" and "sub/inner/".
    EXPECT_EQ(output,
              kSevenZipHeader + QStringLiteral("5 files and 3 folders added (300037 bytes)\r\n"));

    // Names that code page 932 holds are stored in it without the UTF-8 flag, others as
    // UTF-8 with the flag.
    const QList<QPair<QByteArray, bool>> expectedNames{
        {"x.txt", false},
        {"sub/", false},
        {"sub/empty/", false},
        {"sub/inner/", false},
        {"sub/inner/b.dat", false},
        {"sub/inner/\xc3\xa9.txt", true},
        {"sub/\x93\xfa\x96\x7b\x8c\xea.txt", false},
        {"-memo.txt", false},
    };
    // The order counts as well: entries follow the list given to Compress, and each folder comes
    // before its content.
    EXPECT_EQ(ZipNames(archive_), expectedNames);

    const QString dest = root_.filePath(QStringLiteral("dest/"));
    ASSERT_TRUE(TArchieverDll7zip32().Extract(archive_, dest, output)) << output.toStdString();
    const Tree expectedTree{
        {"x.txt", "x\r\n"},
        {"sub/", {}},
        {"sub/empty/", {}},
        {"sub/inner/", {}},
        {"sub/inner/b.dat", QByteArray(300000, 'b')},
        {"sub/inner/é.txt", "accent"},
        {"sub/日本語.txt", kJapaneseContent},
        {"-memo.txt", "a name like a switch"},
    };
    EXPECT_EQ(ListTree(dest), expectedTree);
}

// "x.txt" matches both patterns but must be stored once. With -r the folders leading to a match
// get entries too, while "sub/empty/" and b.dat, which match nothing, stay out.
TEST_F(ArchiveCompress, PatternsMatchInSubFoldersOnlyWithR) {
    const struct {
        const char* switches;
        QList<QPair<QByteArray, bool>> names;
    } cases[] = {
        {"-hide", {{"x.txt", false}, {"-memo.txt", false}, {"other.txt", false}}},
        {"-r -hide",
         {{"x.txt", false},
          {"-memo.txt", false},
          {"other.txt", false},
          {"sub/", false},
          {"sub/\x93\xfa\x96\x7b\x8c\xea.txt", false},
          {"sub/inner/", false},
          {"sub/inner/\xc3\xa9.txt", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        // Removed so that each case starts without an archive and cannot add to, or be checked
        // against, the one before.
        QFile::remove(archive_);
        QString output;
        ASSERT_TRUE(TArchieverDll7zip32().RunCommand(
            QStringLiteral("a %1 %2 %3 \"x.txt\" \"*.txt\"")
                .arg(QLatin1String(c.switches), QuoteArgument(archive_), QuoteArgument(base_)),
            output))
            << output.toStdString();
        EXPECT_EQ(ZipNames(archive_), c.names);
    }
}

// One missing file fails the whole command even though x.txt could have been added.
TEST_F(ArchiveCompress, FailsWithoutWritingAnArchive) {
    const struct {
        const char* name;
        QStringList files;
        bool unlha;
        const char* reason;
    } cases[] = {
        {"a missing file",
         {base_ + "x.txt", base_ + "gone.txt"},
         false,
         "gone.txt: no such file or folder"},
        {"no files", {}, false, "ERROR: no files to add"},
        {"LHA", {base_ + "x.txt"}, true, "ERROR: command \"a\" is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString output;
        const bool ok = c.unlha ? TArchieverDllUnlha32().Compress(c.files, archive_, output, true)
                                : TArchieverDll7zip32().Compress(c.files, archive_, output);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.reason))) << output.toStdString();
        // The listing covers the whole output folder and not just archive_, so a partly written
        // file under another name would be noticed too.
        EXPECT_EQ(QDir(QFileInfo(archive_).path()).entryList(QDir::Files), QStringList());
    }
}

// The old file is not a ZIP archive, so its content has to be replaced rather than extended; the
// new directory holds exactly one name.
TEST_F(ArchiveCompress, ReplacesAnExistingArchive) {
    WriteFile(archive_, "an old archive");
    QString output;
    ASSERT_TRUE(TArchieverDll7zip32().Compress({base_ + "x.txt"}, archive_, output))
        << output.toStdString();
    EXPECT_EQ(ZipNames(archive_), (QList<QPair<QByteArray, bool>>{{"x.txt", false}}));
}

} // namespace
