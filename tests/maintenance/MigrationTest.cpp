/*
 * Checks how the account and update history of a previously installed tool are taken over. The
 * first group of tests feeds single files to the readers: the account lines, the history summaries
 * and the version text inside a PE image. The second group builds a whole installation in a
 * temporary folder, points QX_REGISTRY at a registry file there and runs CheckMigration, then
 * ImportHistory. The order matters in that second part: CheckMigration finds the files and loads
 * the account, and ImportHistory depends on the path it stored. The cases are tables walked by one
 * loop, so state left by one case has to be cleared or overwritten before the next.
 */
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "maintenance/SettingMigration.h"
#include "maintenance/Updata2Data.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

const QString kFixtures = QStringLiteral(QX_FIXTURES_DIR "/migration/");
const QString kPeFixtures = QStringLiteral(QX_FIXTURES_DIR "/pe/");

// Converts to UTF-8 so that a failed comparison prints readable text and expected values can be
// written as plain literals.
std::string S(const QString& text) {
    return text.toStdString();
}

class MigrationFiles : public ::testing::Test {
protected:
    // Writes bytes to a file of the temporary folder and returns its path.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        // The file is closed and flushed when f goes out of scope on return, so a reader given the
        // path sees the complete bytes. WriteOnly truncates, which lets a loop reuse one name for
        // case after case.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

// Selects the path handed to ReadUpPath. The bytes of a case matter for Bytes alone.
enum class UpPath { Fixture, Bytes, Missing, EmptyName, Folder };

struct UpPathCase {
    const char* name;
    UpPath kind;
    QByteArray bytes;
    bool ok;
    QString userID, password; // after the call; a failed call keeps the fixture's values
};

TEST_F(MigrationFiles, ReadUpPathTakesLinesThreeAndFour) {
    const QString fixtureID = QString::fromUtf8("ソフト太郎");
    const QString fixturePW = QString::fromUtf8("p@ss,表1");
    // The third line is the user ID and the fourth the password; a line that is absent reads as
    // empty. "a\r\nb\r\nid\r\n" has no fourth line, so it gives "id" and "" and still counts as
    // success. Failure is kept for paths that cannot be read as a file.
    const std::vector<UpPathCase> cases = {
        {"code page 932 file", UpPath::Fixture, {}, true, fixtureID, fixturePW},
        {"three lines: empty password", UpPath::Bytes, "a\r\nb\r\nid\r\n", true, "id", ""},
        {"lone LF and no final break", UpPath::Bytes, "a\nb\nid\npw", true, "id", "pw"},
        {"blanks are kept", UpPath::Bytes, "a\nb\n id \n pw \n", true, " id ", " pw "},
        {"two lines: both empty", UpPath::Bytes, "a\nb\n", true, "", ""},
        {"empty file", UpPath::Bytes, "", true, "", ""},
        {"missing file", UpPath::Missing, {}, false, fixtureID, fixturePW},
        {"empty name", UpPath::EmptyName, {}, false, fixtureID, fixturePW},
        {"a folder cannot be read", UpPath::Folder, {}, false, fixtureID, fixturePW},
    };
    for (const UpPathCase& c : cases) {
        TSettingMigration migration;
        // Loading the fixture first gives both fields known values. A failed second read must
        // leave them alone, while a successful read of a short file must overwrite them with empty
        // text; on a fresh object these two outcomes would look the same.
        ASSERT_TRUE(migration.ReadUpPath(kFixtures + "uppath.dat"));
        QString path;
        switch (c.kind) {
        case UpPath::Fixture:
            path = kFixtures + "uppath.dat";
            break;
        case UpPath::Bytes:
            path = Write("uppath.dat", c.bytes);
            break;
        case UpPath::Missing:
            path = dir.filePath("none.dat");
            break;
        // The path stays empty here, which is the input under test.
        case UpPath::EmptyName:
            break;
        case UpPath::Folder:
            path = dir.path();
            break;
        }
        EXPECT_EQ(migration.ReadUpPath(path), c.ok) << c.name;
        EXPECT_EQ(S(migration.UserID()), S(c.userID)) << c.name;
        EXPECT_EQ(S(migration.Password()), S(c.password)) << c.name;
    }
}

struct Summary {
    int softID, historyNo;
    QString name;
    int extra;
};

// Compares by position, so the order in which products first appear in the file is part of what is
// checked.
void ExpectSummaries(const TuUpdata2datClassList& list, const std::vector<Summary>& expected,
                     const char* name) {
    // A fatal assertion, because the loop indexes expected by the list's count and would run past
    // its end if the list were longer. It leaves this helper but not the calling test.
    ASSERT_EQ(list.Count(), static_cast<int>(expected.size())) << name;
    for (int i = 0; i < list.Count(); ++i) {
        const TuUpdata2datClass& s = *list.Items(i);
        const Summary& e = expected[static_cast<size_t>(i)];
        EXPECT_EQ(s.SoftID(), e.softID) << name << " #" << i;
        EXPECT_EQ(s.HistoryNo(), e.historyNo) << name << " #" << i;
        EXPECT_EQ(S(s.Name()), S(e.name)) << name << " #" << i;
        EXPECT_EQ(s.Extra(), e.extra) << name << " #" << i;
    }
}

TEST_F(MigrationFiles, Updata2SummariesKeepTheHighestNumberPerProduct) {
    TuUpdata2datClassList list;
    list.ReadFile(kFixtures + "updata2.dat");
    // Short, empty and one-field lines are skipped; "x" as number reads -1 and changes nothing;
    // "abc" as the second number reads 0; "x" as product id makes a summary of product -1.
    ExpectSummaries(list,
                    {{301, 15, QString::fromUtf8("表示ソフト"), 3},
                     {302, 9, R"(c, "quoted")", 7},
                     {303, 30, QString::fromUtf8("ソフト名"), 0},
                     {-1, 7, "d", 0},
                     {304, 25, "e", 0}},
                    "fixture");
    // Positions count from 0, so 303, the third product to appear, is at 2. A product without a
    // summary gives -1.
    EXPECT_EQ(list.IndexOfSoftID(303), 2);
    EXPECT_EQ(list.IndexOfSoftID(305), -1);
}

struct Updata2Case {
    const char* name;
    QByteArray bytes;
    std::vector<Summary> summaries;
};

TEST_F(MigrationFiles, Updata2EdgeLines) {
    const QString longName(300, u'n');
    // The fields are number, name, a second number and product id. Four fields are the minimum:
    // ",," has three and is skipped, while ",,," has four empty ones and makes a summary with -1
    // as number and product and 0 as second number. For product 5, the lines numbered 1 and 2
    // merge into number 2, but name "first" and second number 1 stay from the first line.
    const std::vector<Updata2Case> cases = {
        {"empty file", "", {}},
        {"only junk", "junk\r\n,,\r\n\r\n", {}},
        {"number not an integer only", "x,a,0,301\r\n", {{301, -1, "a", 0}}},
        {"first line names the product", "1,first,1,5\r\n2,second,2,5\r\n", {{5, 2, "first", 1}}},
        {"name cut to 255 characters",
         "1," + longName.toLatin1() + ",0,5",
         {{5, 1, longName.left(255), 0}}},
        {"empty fields", ",,,\r\n", {{-1, -1, "", 0}}},
    };
    for (const Updata2Case& c : cases) {
        TuUpdata2datClassList list;
        list.ReadFile(Write("updata2.dat", c.bytes));
        ExpectSummaries(list, c.summaries, c.name);
    }
}

TEST_F(MigrationFiles, Updata2UnreadableFileRaises) {
    TuUpdata2datClassList list;
    // Unlike ReadUpPath, which answers false, this reader reports an unreadable path by exception.
    // An empty file is no error and gives an empty list.
    EXPECT_THROW(list.ReadFile(dir.filePath("none.dat")), EInOutError);
    EXPECT_THROW(list.ReadFile(dir.path()), EInOutError);
}

// ja.exe says 5.50.0.0; the same image with another version text of eight characters.
QByteArray PeWithVersion(const QString& version) {
    // Yields the raw bytes of the text, two per UTF-16 unit, as version strings are stored in a PE
    // resource. The QByteArray constructor copies them, so the result does not depend on the text
    // staying alive.
    const auto utf16 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    QByteArray image = ReadBytes(kPeFixtures + "ja.exe");
    const qsizetype at = image.indexOf(utf16("5.50.0.0"));
    EXPECT_GE(at, 0);
    EXPECT_EQ(version.size(), 8);
    return image.replace(at, 16, utf16(version));
}

struct VersionCase {
    const char* name;
    QByteArray image; // empty: no file
    quint32 major, minor, release, build;
    // Checked apart from the numbers: a text that does not parse, such as "1.2", is still returned
    // while the four numbers are 0.
    QString text;
};

TEST_F(MigrationFiles, GetFileVersionReadsTheJapaneseStringTable) {
    const auto fixture = [](const char* name) { return ReadBytes(kPeFixtures + name); };
    const std::vector<VersionCase> cases = {
        {"four parts", fixture("ja.exe"), 5, 50, 0, 0, "5.50.0.0"},
        {"fifth part ignored", PeWithVersion("5.5.0.0."), 5, 5, 0, 0, "5.5.0.0."},
        {"fewer than four parts", fixture("short_version.exe"), 0, 0, 0, 0, "1.2"},
        {"text after the last number", fixture("pe32plus.exe"), 0, 0, 0, 0,
         QString::fromUtf8("6.0.0.0 ベータ版")},
        {"letter in a part", PeWithVersion("5.5x.0.0"), 0, 0, 0, 0, "5.5x.0.0"},
        {"negative part", PeWithVersion("5.50.-10"), 0, 0, 0, 0, "5.50.-10"},
        {"only an English table", fixture("en_only.exe"), 0, 0, 0, 0, ""},
        {"no resources", fixture("no_resources.exe"), 0, 0, 0, 0, ""},
        {"damaged file", fixture("truncated.exe"), 0, 0, 0, 0, ""},
        {"not a PE file", "MZ but nothing else", 0, 0, 0, 0, ""},
        {"missing file", {}, 0, 0, 0, 0, ""},
    };
    for (const VersionCase& c : cases) {
        const QString path = dir.filePath("tool.exe");
        // Clears the image of the case before. Without this the "missing file" case, which writes
        // nothing, would read the previous executable.
        QFile::remove(path);
        if (!c.image.isEmpty())
            Write("tool.exe", c.image);
        const TVersion v = GetFileVersion(path);
        EXPECT_EQ(v.Major, c.major) << c.name;
        EXPECT_EQ(v.Minor, c.minor) << c.name;
        EXPECT_EQ(v.Release, c.release) << c.name;
        EXPECT_EQ(v.Build, c.build) << c.name;
        EXPECT_EQ(S(v.Text), S(c.text)) << c.name;
    }
}

// The previous tool as it stands on a PC: a registry store naming its folder (a name with a
// blank and ソ, whose second byte is "\" in code page 932), "DadozuRuza.exe" and the two files.
class PreviousTool : public ::testing::Test {
protected:
    // The folder is built from root, so root must stay declared before it; members are initialized
    // in declaration order.
    PreviousTool() : folder(root.filePath(QString::fromUtf8("前のツール ソ")) + "/") {
        savedRegistry = qgetenv("QX_REGISTRY");
        // qgetenv returns an empty array both for an unset variable and for one set to nothing.
        // The flag keeps the two apart so that the destructor can restore the exact state.
        hadRegistry = qEnvironmentVariableIsSet("QX_REGISTRY");
        qputenv("QX_REGISTRY", QFile::encodeName(root.filePath("registry.ini")));
    }
    ~PreviousTool() override {
        if (hadRegistry)
            qputenv("QX_REGISTRY", savedRegistry);
        else
            qunsetenv("QX_REGISTRY");
    }

    void SetPath(const QByteArray& value) { Store("PATH=" + value + "\r\n"); }
    // Replaces the whole store with the given entries under the expected key. A later call
    // therefore discards what Install wrote, which is how the cases change or drop PATH.
    void Store(const QByteArray& entries) {
        WriteFile(root.filePath("registry.ini"),
                  "[HKLM]\r\n[\\SOFTWARE\\Quorin\\QXTool\\QXUpdate\\]\r\n" + entries);
    }
    // The folder in code page 932 without its final "/", so the code under test has to add the
    // separator before appending file names.
    QByteArray FolderValue() const { return Cp932::Encode(folder.chopped(1)); }
    void Install(const QByteArray& exe) {
        SetPath(FolderValue());
        WriteFile(folder + "DadozuRuza.exe", exe);
        WriteFile(folder + "dat/uppath.dat", ReadBytes(kFixtures + "uppath.dat"));
        WriteFile(folder + "dat/up/updata2.dat", ReadBytes(kFixtures + "updata2.dat"));
    }

    QTemporaryDir root;
    const QString folder;
    QByteArray savedRegistry;
    bool hadRegistry = false;
};

// What is altered after a complete installation has been written, so that each case differs from a
// working one in a single respect besides its executable.
enum class Change {
    None,
    NoStore,
    OtherKey,
    EmptyPath,
    NoPathValue,
    DriveLetter,
    Relative,
    Backslashes,
    NoExe,
    NoUpPath,
    NoUpdata2,
    UpPathIsFolder,
};

struct CheckCase {
    const char* name;
    QByteArray exe;
    Change change;
    TMigrationCheck expected;
};

TEST_F(PreviousTool, CheckMigrationAnswersOneOfFourCodes) {
    const QByteArray ja = ReadBytes(kPeFixtures + "ja.exe");
    const QString workingFolder = QDir::currentPath();
    const std::vector<CheckCase> cases = {
        {"5.50.0.0 with both files", ja, Change::None, mcPossible},
        {"folder written with backslashes", ja, Change::Backslashes, mcPossible},
        {"minor 5 passes", PeWithVersion("5.05.0.0"), Change::None, mcPossible},
        {"5.40 passes: major and minor compared separately", PeWithVersion("5.40.0.0"),
         Change::None, mcPossible},
        {"no registry store", ja, Change::NoStore, mcNoPreviousTool},
        {"key missing", ja, Change::OtherKey, mcNoPreviousTool},
        {"PATH empty", ja, Change::EmptyPath, mcNoPreviousTool},
        {"PATH missing", ja, Change::NoPathValue, mcNoPreviousTool},
        {"drive-letter folder", ja, Change::DriveLetter, mcNoPreviousTool},
        {"relative folder", ja, Change::Relative, mcNoPreviousTool},
        {"DadozuRuza.exe missing", ja, Change::NoExe, mcNoPreviousTool},
        {"5.4.10.0", PeWithVersion("5.4.10.0"), Change::None, mcTooOld},
        {"6.00.0.0: minor 0", PeWithVersion("6.00.0.0"), Change::None, mcTooOld},
        {"4.99.0.0", PeWithVersion("4.99.0.0"), Change::None, mcTooOld},
        {"version of two parts", ReadBytes(kPeFixtures + "short_version.exe"), Change::None,
         mcTooOld},
        {"version with text after it", ReadBytes(kPeFixtures + "pe32plus.exe"), Change::None,
         mcTooOld},
        {"letter in the version", PeWithVersion("5.5x.0.0"), Change::None, mcTooOld},
        {"no Japanese string table", ReadBytes(kPeFixtures + "en_only.exe"), Change::None,
         mcTooOld},
        {"no version resource", ReadBytes(kPeFixtures + "no_resources.exe"), Change::None,
         mcTooOld},
        {"not a PE file", "text", Change::None, mcTooOld},
        {"uppath.dat missing", ja, Change::NoUpPath, mcFilesMissing},
        {"updata2.dat missing", ja, Change::NoUpdata2, mcFilesMissing},
        {"uppath.dat is a folder", ja, Change::UpPathIsFolder, mcFilesMissing},
    };
    for (const CheckCase& c : cases) {
        // Starts from an empty folder, since cases delete files or put a folder in place of one.
        // Install then rewrites the registry store too, which undoes changes made there.
        QDir(folder).removeRecursively();
        Install(c.exe);
        switch (c.change) {
        case Change::None:
            break;
        case Change::NoStore:
            QFile::remove(root.filePath("registry.ini"));
            break;
        case Change::OtherKey:
            // The value and folder are valid; the key alone is different, so a search for PATH
            // under any key would be caught.
            WriteFile(root.filePath("registry.ini"),
                      "[SOFTWARE\\Quorin\\QXTool]\r\nPATH=" + FolderValue() + "\r\n");
            break;
        case Change::EmptyPath:
            SetPath("");
            break;
        case Change::NoPathValue:
            // The name begins like the wanted one, so matching by prefix would be caught as well.
            Store("Path2=" + FolderValue() + "\r\n");
            break;
        case Change::DriveLetter:
            SetPath("C:\\Quorin\\QXUpdate\\");
            break;
        case Change::Relative:
            // The working folder holds the tool, so only refusing the relative name keeps it out.
            QDir::setCurrent(root.path());
            SetPath(Cp932::Encode(QDir(root.path()).relativeFilePath(folder)));
            break;
        case Change::Backslashes:
            // Replacing single bytes is sound here because "/" cannot be the second byte of a code
            // page 932 character. The reverse does not hold: the second byte of ソ equals "\", so a
            // reader that turned backslashes into slashes before decoding would split the folder
            // name.
            SetPath(FolderValue().replace('/', '\\'));
            break;
        case Change::NoExe:
            QFile::remove(folder + "DadozuRuza.exe");
            break;
        case Change::NoUpPath:
            QFile::remove(folder + "dat/uppath.dat");
            break;
        case Change::NoUpdata2:
            QFile::remove(folder + "dat/up/updata2.dat");
            break;
        case Change::UpPathIsFolder:
            // The file has to go first, as mkpath cannot create a folder over it. The path then
            // exists without being a readable file, so testing for mere existence would not be
            // enough.
            QFile::remove(folder + "dat/uppath.dat");
            QDir().mkpath(folder + "dat/uppath.dat");
            break;
        }
        TSettingMigration migration;
        const TMigrationCheck code = migration.CheckMigration();
        // The working folder belongs to the whole process, so it is put back before the next case
        // runs.
        QDir::setCurrent(workingFolder);
        EXPECT_EQ(code, c.expected) << c.name;
        // The two paths are filled exactly when migration is possible; for the other three codes
        // both stay empty.
        const bool possible = code == mcPossible;
        EXPECT_EQ(migration.UpPathFile().isEmpty(), !possible) << c.name;
        EXPECT_EQ(migration.Updata2File().isEmpty(), !possible) << c.name;
    }
}

struct ImportCase {
    int softID;
    int storedNo;
    int expectedNo; // the date changes exactly when the number does
};

TEST_F(PreviousTool, MigrationTakesOverAccountAndHistory) {
    Install(ReadBytes(kPeFixtures + "ja.exe"));
    TSettingMigration migration;
    ASSERT_EQ(migration.CheckMigration(), mcPossible);
    // The account is there without a separate ReadUpPath call, because CheckMigration has already
    // loaded it.
    EXPECT_EQ(S(migration.UserID()), "ソフト太郎");
    EXPECT_EQ(S(migration.Password()), "p@ss,表1");
    EXPECT_EQ(S(migration.UpPathFile()), S(folder + "dat/uppath.dat"));
    EXPECT_EQ(S(migration.Updata2File()), S(folder + "dat/up/updata2.dat"));

    // The fixture's history: 301 up to 15, 302 up to 9, 303 up to 30, 304 up to 25.
    const std::vector<ImportCase> cases = {
        {301, 13, 15}, // raised
        {302, 9, 9},   // already as high
        {303, 40, 40}, // higher
        {305, 2, 2},   // not in the history
        {1063, 0, 0},  // not in the history, nothing stored
    };
    // A date well in the past, so that an element whose date was renewed differs clearly from one
    // left alone.
    const double stored = DateTime::EncodeDate(2011, 6, 1);
    TSoftList softList;
    for (const ImportCase& c : cases) {
        auto element = std::make_unique<TSoftElement>();
        element->FSoftID = c.softID;
        element->FLastHistoryNo = c.storedNo;
        element->FLastHistoryDate = stored;
        softList.Add(std::move(element));
    }
    // The import stamps raised elements with the current time, which cannot be predicted exactly;
    // the two readings around the call enclose it.
    const double before = DateTime::Now();
    ASSERT_TRUE(migration.ImportHistory(softList));
    const double after = DateTime::Now();
    // Product 304 is in the history but not in this list. The unchanged count shows that the
    // import updates known products and adds none.
    ASSERT_EQ(softList.Count(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const TSoftElement& e = *softList.Items(static_cast<int>(i));
        const ImportCase& c = cases[i];
        EXPECT_EQ(e.FSoftID, c.softID);
        EXPECT_EQ(e.FLastHistoryNo, c.expectedNo) << c.softID;
        if (c.expectedNo != c.storedNo) {
            EXPECT_GE(e.FLastHistoryDate, before) << c.softID;
            EXPECT_LE(e.FLastHistoryDate, after) << c.softID;
        } else {
            // Exact comparison of doubles is right here, since an untouched value is the same bit
            // pattern.
            EXPECT_EQ(e.FLastHistoryDate, stored) << c.softID;
        }
    }
    // The previous tool's files are read, never changed.
    EXPECT_EQ(ReadBytes(folder + "dat/uppath.dat"), ReadBytes(kFixtures + "uppath.dat"));
    EXPECT_EQ(ReadBytes(folder + "dat/up/updata2.dat"), ReadBytes(kFixtures + "updata2.dat"));
}

TEST_F(PreviousTool, ImportHistoryWithoutItsFileChangesNothing) {
    TSoftList softList;
    auto element = std::make_unique<TSoftElement>();
    // The fixture would raise product 301 from 1 to 15, so a number still at 1 at the end proves
    // that neither call changed the element.
    element->FSoftID = 301;
    element->FLastHistoryNo = 1;
    softList.Add(std::move(element));

    TSettingMigration unchecked;
    // Without a prior CheckMigration there is no history path, and the import answers false
    // instead of raising.
    EXPECT_FALSE(unchecked.ImportHistory(softList));

    Install(ReadBytes(kPeFixtures + "ja.exe"));
    TSettingMigration migration;
    ASSERT_EQ(migration.CheckMigration(), mcPossible);
    // The file disappears between check and import. The path is still stored, so the read is
    // attempted and raises.
    QFile::remove(migration.Updata2File());
    EXPECT_THROW(migration.ImportHistory(softList), EInOutError);

    EXPECT_EQ(softList.Items(0)->FLastHistoryNo, 1);
    EXPECT_EQ(softList.Items(0)->FLastHistoryDate, 0.0);
}

} // namespace
