#include "common/TextFile.h"
#include "maintenance/SettingMigration.h"
#include "maintenance/Updata2Data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

const QString kFixtures = QStringLiteral(QX_FIXTURES_DIR "/migration/");

std::string S(const QString& text) {
    return text.toStdString();
}

class MigrationFiles : public ::testing::Test {
protected:
    // Writes bytes to a file of the temporary folder and returns its path.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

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

void ExpectSummaries(const TuUpdata2datClassList& list, const std::vector<Summary>& expected,
                     const char* name) {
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
    EXPECT_THROW(list.ReadFile(dir.filePath("none.dat")), EInOutError);
    EXPECT_THROW(list.ReadFile(dir.path()), EInOutError);
}

} // namespace
