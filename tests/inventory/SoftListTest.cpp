/*
 * Checks how a software entry is read from and written to a comma-separated line, and how a list
 * of entries merges server lines and is kept on disk. An entry has 23 fields: the first 12 come
 * from the server and the other 11 belong to this machine, and most tests turn on that split.
 * Merging replaces only the server part of a known entry, while loading appends entries to
 * whatever the list holds. The fixture gives each file test a temporary folder of its own, where
 * the tests compare bytes as well as reloaded entries and look for leftovers after a failed save.
 */
#include "inventory/InventoryTestSupport.h"

#include "common/Convert.h"
#include "common/DateTime.h"
#include "inventory/SoftList.h"
#include "support/FileSizeLimit.h"
#include "support/OpenFileLimit.h"
#include "support/RecordLineGenerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace {

// The second byte of both characters equals the ASCII backslash. Code that looked for separators
// in the code page bytes, instead of in the characters, would split or alter these texts.
const QString kSo = QString::fromUtf8("ソ");  // 0x83 0x5C in code page 932
const QString kHyo = QString::fromUtf8("表"); // 0x95 0x5C

// An entry with every field set to something other than its initial value.
TSoftElement FullEntry(int id) {
    TSoftElement e;
    e.FSoftID = id;
    e.FTitle = kSo + QString::fromUtf8("リッド設計 ") + kHyo + QString::fromUtf8("示");
    e.FVersion = "9.0";
    e.FReservedText1 = "r1";
    // The key already has the form ParseText gives it, with backslashes and one at the end. With
    // any other form the round trip would change it and the comparisons would fail.
    e.FRegKey = "SOFTWARE\\Quorin\\" + kHyo + "\\";
    e.FReservedNum1 = -3;
    e.FProductCode = "120";
    e.FReservedNum2 = 7;
    e.FReservedNum3 = 2147483647;
    e.FReservedText2 = "r2";
    e.FExeName = "Korven9";
    e.FDetectKind = 2;
    e.FRegValueName = "PATH";
    e.FManualPath = true;
    e.FInstallPath = "/opt/quorin/" + kSo + "/";
    e.FUpdateMode = 1;
    e.FReservedFlag1 = true;
    e.FFound = true;
    e.FReservedFlag2 = true;
    e.FReservedFlag3 = true;
    e.FLastHistoryNo = 1234;
    e.FPartnerProduct = true;
    e.FLastHistoryDate = DateTime::Parse("2011/06/01 09:30:05");
    return e;
}

// Starts from a new entry, so fields the line doesn't have keep their initial values. An
// EConvertError from ParseText passes through to the caller, which the tests of bad lines need.
TSoftElement Parsed(const QString& line) {
    TSoftElement e;
    e.ParseText(line);
    return e;
}

// Goes from entry to line, back to an entry and to a line again. Comparing the fields shows that
// nothing is lost, and comparing the lines shows that writing is stable.
TEST(SoftElement, TextLineRoundTripsEveryField) {
    struct Case {
        const char* name;
        std::function<void(TSoftElement&)> change;
    };
    const std::vector<Case> cases = {
        {"all fields set", [](TSoftElement&) {}},
        {"new entry", [](TSoftElement& e) { e = Parsed("0,,,,K,0,,0,0,,,0"); }},
        {"date alone",
         [](TSoftElement& e) { e.FLastHistoryDate = DateTime::EncodeDate(2024, 2, 29); }},
        {"date before day 0", [](TSoftElement& e) { e.FLastHistoryDate = -1.25; }},
        {"booleans false",
         [](TSoftElement& e) { e.FManualPath = e.FFound = e.FPartnerProduct = false; }},
        {"negative numbers",
         [](TSoftElement& e) {
             e.FSoftID = -1;
             // Gives the lowest 32-bit int. Its digits alone, 2147483648, don't fit an int, so the
             // value has to be reached by a subtraction.
             e.FLastHistoryNo = -2147483647 - 1;
         }},
        {"comma in folder", [](TSoftElement& e) { e.FInstallPath = "/opt/Quorin, Inc/K9/"; }},
        {"quotes in text",
         [](TSoftElement& e) {
             // One text begins with a quote and the other has it in the middle, because a reader
             // that knows quoted fields may treat the two positions differently.
             e.FTitle = "\"Korven\" 9";
             e.FReservedText1 = "a\"b";
         }},
        {"blanks kept", [](TSoftElement& e) { e.FTitle = " K9 "; }},
    };
    for (const Case& c : cases) {
        // A fresh entry for each case keeps one case's change out of the next.
        TSoftElement e = FullEntry(12);
        c.change(e);
        const QString line = e.ToText();
        const TSoftElement back = Parsed(line);
        EXPECT_EQ(AllFields(back), AllFields(e)) << c.name;
        EXPECT_EQ(back.ToText(), line) << c.name;
    }
}

TEST(SoftElement, WritesTheDescribedLine) {
    const QString title = QString::fromUtf8("Korven9 ") + kSo + QString::fromUtf8("リッド");
    // Twelve fields go in and 23 come out. The key gets backslashes and a final one, and the 11
    // local fields are written with their initial values, with day 0 as 1899/12/30 and no time of
    // day.
    EXPECT_EQ(Parsed("12," + title + ",9.0,,SOFTWARE/Quorin/Korven9,0,120,0,0,,Korven9,0").ToText(),
              "12," + title +
                  ",9.0,,SOFTWARE\\Quorin\\Korven9\\,0,120,0,0,,Korven9,0,,False,,0,False,False,"
                  "False,False,0,False,1899/12/30");
    // Here the date has a time, so the time is written after it.
    EXPECT_EQ(FullEntry(5).ToText(),
              "5," + FullEntry(5).FTitle + ",9.0,r1,SOFTWARE\\Quorin\\" + kHyo +
                  "\\,-3,120,7,2147483647,r2,Korven9,2,PATH,True,/opt/quorin/" + kSo +
                  "/,1,True,True,True,True,1234,True,2011/06/01 09:30:05");
}

// Local fields are read as a block from 22 fields on, and the date only from 23. With 21 fields
// the nine local values present are ignored, and a 24th field has no effect.
TEST(SoftElement, ReadsLocalFieldsAndDateOnlyWhenTheLineHasThem) {
    const QString server = "7,T,1.0,,K,0,1,0,0,,E,0";
    // These ten fields bring the line to 22. They also mix the accepted spellings of a Boolean:
    // true, TRUE, 1 and -1 count as true, 0 as false.
    const QString local = ",PATH,true,/x/,1,1,TRUE,0,-1,99,False";
    struct Case {
        const char* name;
        QString line;
        bool readsLocal;
        double date;
    };
    const std::vector<Case> cases = {
        {"12 fields", server, false, 5.5},
        {"21 fields", server + ",PATH,true,/x/,1,1,TRUE,0,-1,99", false, 5.5},
        {"22 fields", server + local, true, 5.5},
        {"23 fields", server + local + ",2024/1/5 7:08:09", true,
         DateTime::Parse("2024/01/05 07:08:09")},
        {"more fields", server + local + ",2024/01/05,extra", true,
         DateTime::EncodeDate(2024, 1, 5)},
    };
    for (const Case& c : cases) {
        TSoftElement e;
        // Values set beforehand show whether ParseText leaves a missing field alone or resets it.
        // In the cases without a date, 5.5 must survive.
        e.FInstallPath = "/kept/";
        e.FLastHistoryNo = 3;
        e.FLastHistoryDate = 5.5;
        e.ParseText(c.line);
        EXPECT_EQ(e.FSoftID, 7) << c.name;
        EXPECT_EQ(e.FRegKey, "K\\") << c.name;
        EXPECT_EQ(e.FInstallPath, c.readsLocal ? "/x/" : "/kept/") << c.name;
        EXPECT_EQ(e.FLastHistoryNo, c.readsLocal ? 99 : 3) << c.name;
        EXPECT_EQ(e.FManualPath && e.FFound && e.FReservedFlag1 && e.FReservedFlag3, c.readsLocal)
            << c.name;
        EXPECT_FALSE(e.FReservedFlag2) << c.name;
        EXPECT_DOUBLE_EQ(e.FLastHistoryDate, c.date) << c.name;
    }
}

// Slashes become backslashes and one is added at the end unless it is there already. An empty key
// therefore ends up as a lone backslash, the same as "/". The key ending in 表 still gets its
// separator, although its last byte in code page 932 is 0x5C.
TEST(SoftElement, KeysAreNormalised) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"SOFTWARE/Quorin/Korven9", "SOFTWARE\\Quorin\\Korven9\\"},
        {"SOFTWARE\\Quorin\\Korven9\\", "SOFTWARE\\Quorin\\Korven9\\"},
        {"/SOFTWARE/Hesvik/Draxel 16/", "\\SOFTWARE\\Hesvik\\Draxel 16\\"},
        {"SOFTWARE/" + kSo + kHyo, "SOFTWARE\\" + kSo + kHyo + "\\"},
        {"", "\\"},
        {"/", "\\"},
    };
    for (const auto& [field, key] : cases)
        EXPECT_EQ(Parsed("1,T,1,," + field + ",0,1,0,0,,E,0").FRegKey, key) << field.toStdString();
}

TEST(SoftElement, LinesThatDoNotConvertRaise) {
    const QString good =
        "1,T,1,,K,0,1,0,0,,E,0,PATH,True,/x/,0,True,True,True,False,5,False,2011/06/01";
    // Works on a copy of the good line and replaces one field, counted from 0. Splitting at each
    // comma is enough because no field of that line contains one.
    auto withField = [&](int index, const QString& text) {
        QStringList f = good.split(',');
        f[index] = text;
        return f.join(',');
    };
    // The unchanged line must parse first. Only then does an exception below come from the one
    // field that was replaced.
    ASSERT_NO_THROW(Parsed(good));
    const std::vector<std::pair<const char*, QString>> cases = {
        {"empty line", ""},
        {"11 fields", "1,T,1,,K,0,1,0,0,,E"},
        {"word for the id", withField(0, "twelve")},
        {"word for a reserved number", withField(5, "x")},
        {"decimal for a number", withField(8, "1.5")},
        {"word for the detection kind", withField(11, "kind")},
        {"word for a Boolean", withField(13, "Yes")},
        {"empty Boolean", withField(17, "")},
        {"word for the update mode", withField(15, "normal")},
        {"word for the history number", withField(20, "none")},
        {"February 30", withField(22, "2011/02/30")},
        {"month 13", withField(22, "2011/13/01")},
        {"hour 25", withField(22, "2011/06/01 25:00:00")},
        {"empty date", withField(22, "")},
        {"ISO date", withField(22, "2011-06-01")},
    };
    for (const auto& [name, line] : cases)
        EXPECT_THROW(Parsed(line), EConvertError) << name;
}

// A list of entries 1..n whose local fields are set, as a list loaded from the disk would be.
void FillLocal(TSoftList& list, std::initializer_list<int> ids) {
    // The title is the only field besides the id that differs from FullEntry, so "old 8" later
    // tells an entry that a merge has not touched. Ids may repeat, since Add takes an entry
    // without looking for its id.
    for (int id : ids) {
        auto e = std::make_unique<TSoftElement>(FullEntry(id));
        e->FTitle = QString("old %1").arg(id);
        list.Add(std::move(e));
    }
}

QString ServerLine(int id, const QString& title, const QString& key = "SOFTWARE/Quorin/New") {
    // Twelve fields, whose values after the id differ from those in FullEntry, so a server field
    // that was not replaced shows up. Title and key go in with one arg call, so a percent sign in
    // the title can't be taken for a placeholder.
    return QString("%1,%2,2.0,s1,%3,11,130,12,13,s2,NewExe,1").arg(id).arg(title, key);
}

TEST(SoftListMerge, ServerFieldsAreReplacedAndLocalFieldsKept) {
    TSoftList list;
    FillLocal(list, {12});
    const TSoftElement before = *list.Items(0);
    // The line has all 23 fields, and its local ones differ from the entry's. Merging must still
    // ignore them for an id the list already has.
    list.Merge({ServerLine(12, kHyo + "new") +
                ",InstallDir,False,/server/,0,False,False,False,False,1,False,2000/01/01"});
    ASSERT_EQ(list.Count(), 1);
    const TSoftElement& e = *list.Items(0);
    const QStringList expectedServer = {
        "12", kHyo + "new", "2.0",    "s1", "SOFTWARE\\Quorin\\New\\", "11", "130", "12",
        "13", "s2",         "NewExe", "1"};
    // Fields 0 to 11 must come from the line, and those from 12 on from the copy made before the
    // merge.
    EXPECT_EQ(AllFields(e).mid(0, 12), expectedServer);
    EXPECT_EQ(AllFields(e).mid(12), AllFields(before).mid(12));
}

TEST(SoftListMerge, NewIdsAreAppendedAndNothingIsRemoved) {
    TSoftList list;
    FillLocal(list, {30, 10});
    // Id 10 is updated in its place, 20 and 40 are appended in the order of the lines, and 30
    // stays although no line names it. The result is 30, 10, 20, 40.
    list.Merge({ServerLine(20, "twenty"), ServerLine(10, "ten"), ServerLine(40, "forty")});
    std::vector<std::pair<int, QString>> got;
    for (int i = 0; i < list.Count(); ++i)
        got.emplace_back(list.Items(i)->FSoftID, list.Items(i)->FTitle);
    const std::vector<std::pair<int, QString>> expected = {
        {30, "old 30"}, {10, "ten"}, {20, "twenty"}, {40, "forty"}};
    EXPECT_EQ(got, expected);
    // a 12-field line gives a new entry with empty local fields, written with day 0's date
    const TSoftElement& added = *list.Items(2);
    EXPECT_EQ(AllFields(added).mid(12), AllFields(TSoftElement()).mid(12));
    EXPECT_TRUE(added.ToText().endsWith(",0,False,1899/12/30"));
}

TEST(SoftListMerge, LinesWithoutKeyOrThatDoNotParseAreIgnored) {
    TSoftList list;
    FillLocal(list, {12});
    const QString oldKey = list.Items(0)->FRegKey;
    // An empty key blocks both the update of 12 and the adding of 13. The fourth line is a normal
    // one whose id is replaced by "x". The last line is good and shows that the bad ones don't end
    // the merge.
    list.Merge({
        ServerLine(12, "no key", ""),
        ServerLine(13, "no key either", ""),
        "14,too,few",
        "x," + ServerLine(15, "bad id").section(',', 1),
        "",
        ServerLine(16, "after the bad ones"),
    });
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->FTitle, "old 12");
    EXPECT_EQ(list.Items(0)->FRegKey, oldKey);
    EXPECT_EQ(list.Items(1)->FSoftID, 16);
}

// The first line creates the entry and, having 22 fields, also supplies its local values. The
// second finds that entry and changes only the server part, so the title becomes "second" while
// /first/ and 9 stay.
TEST(SoftListMerge, ARepeatedNewIdIsAppendedOnceThenUpdated) {
    TSoftList list;
    list.Merge({ServerLine(50, "first") + ",,True,/first/,1,False,False,False,False,9,False",
                ServerLine(50, "second") + ",,False,/second/,0,False,False,False,False,1,False"});
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->FTitle, "second");
    EXPECT_EQ(list.Items(0)->FInstallPath, "/first/");
    EXPECT_EQ(list.Items(0)->FLastHistoryNo, 9);
    EXPECT_EQ(list.IndexOfID(50), 0);
    EXPECT_EQ(list.IndexOfID(51), -1);
}

TEST(SoftListMerge, ListWithRepeatedIdUpdatesTheFirstEntry) {
    TSoftList list;
    FillLocal(list, {8, 9, 8});
    // The lookup stops at the first match: entry 0 gets the new title, and entry 2 with the same
    // id keeps its own.
    list.Merge({ServerLine(8, "eight")});
    EXPECT_EQ(list.IndexOfID(8), 0);
    EXPECT_EQ(list.Items(0)->FTitle, "eight");
    EXPECT_EQ(list.Items(2)->FTitle, "old 8");
}

// The temporary folder is made anew for each test and deleted with the fixture, so no test sees
// another's file.
class SoftListFile : public ::testing::Test {
protected:
    QString FilePath() const { return dir.filePath("SoftList.dat"); }
    // Returns an empty array when the file can't be opened, so a missing file looks the same as an
    // empty one.
    QByteArray FileBytes() const {
        QFile f(FilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces any earlier content. A failed ASSERT leaves only this helper, not the test that
    // called it. The file is closed on return, so the list can read it at once.
    void WriteFile(const QByteArray& bytes) const {
        QFile f(FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Nothing but SoftList.dat may remain in the folder after a save.
    QStringList FolderEntries() const {
        // Hidden entries are included because a temporary file may have a name that starts with a
        // dot.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QTemporaryDir dir;
};

// Covers a full entry, one with a comma in its folder and day 0 as its date, and one read from a
// 12-field line. The folder is passed without a final "/" for saving and with one for loading, and
// both must work.
TEST_F(SoftListFile, SavedListLoadsBackEntryByEntry) {
    TSoftList list;
    TSoftElement changed = FullEntry(2);
    changed.FInstallPath = "/opt/Quorin, Inc/";
    changed.FLastHistoryDate = 0;
    list.Add(std::make_unique<TSoftElement>(FullEntry(1)));
    list.Add(std::make_unique<TSoftElement>(changed));
    list.Add(std::make_unique<TSoftElement>(Parsed("3,new,1.0,,K,0,1,0,0,,E,0")));
    ASSERT_TRUE(list.SaveToFile(dir.path())); // no trailing "/"
    EXPECT_EQ(FolderEntries(), QStringList{"SoftList.dat"});

    const QByteArray bytes = FileBytes();
    EXPECT_TRUE(bytes.startsWith("1,\x83\x5C")); // ソ in code page 932
    EXPECT_TRUE(bytes.endsWith(",False,1899/12/30\r\n"));
    // One break for each entry, the last one included.
    EXPECT_EQ(bytes.count("\r\n"), 3);

    TSoftList back;
    ASSERT_TRUE(back.LoadFromFile(dir.path() + "/"));
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AllFields(*back.Items(i)), AllFields(*list.Items(i))) << i;
}

// Property: any line the software-list reader accepts (from the server or the file) is saved
// and loads back as the same entry, and no line of the file is lost.
TEST_F(SoftListFile, EveryAcceptedLineSavesAndLoadsAsTheSameEntry) {
    // The fixed seed gives the same 2000 lines in each run, so a failure can be repeated.
    TRecordLineGenerator random(20110601);
    const QChar comma(u',');
    constexpr int kLines = 2000;
    TSoftList list;
    QStringList lines;
    for (int i = 0; i < kLines; ++i) {
        QStringList f;
        // The fields must be added in the order the reader expects: 0 to 11 for the server, 12 to
        // 22 for the local part, and an extra 23rd index that the reader ignores.
        f << random.Integer();
        for (int text = 0; text < 4; ++text)
            f << random.Written(random.Text(5), comma);
        f << random.Integer() << random.Written(random.Text(2), comma) << random.Integer()
          << random.Integer() << random.Written(random.Text(3), comma)
          << random.Written(random.Text(3), comma) << random.Integer();
        f << random.Written(random.Text(2), comma) << random.Boolean()
          << random.Written(random.Text(6), comma) << random.Integer() << random.Boolean()
          << random.Boolean() << random.Boolean() << random.Boolean() << random.Integer()
          << random.Boolean() << random.Date(random.Chance(50))
          << random.Written(random.Text(2), comma);
        // The lengths lie on both sides of the reader's limits. A line cut to 15 fields has some
        // local values but too few for them to be read.
        const int fields = random.Pick({"12", "15", "22", "23", "24"}).toInt();
        const QString line = f.mid(0, fields).join(comma);
        auto entry = std::make_unique<TSoftElement>();
        ASSERT_NO_THROW(entry->ParseText(line)) << line.toStdString();
        lines.append(line);
        list.Add(std::move(entry));
    }
    ASSERT_TRUE(list.SaveToFile(dir.path()));
    TSoftList back;
    ASSERT_TRUE(back.LoadFromFile(dir.path()));
    ASSERT_EQ(back.Count(), kLines);
    for (int i = 0; i < kLines; ++i) {
        // The comparison is with the parsed entry, not with the generated line, because parsing
        // already changes some texts, such as the key. The line is printed only to help find the
        // failing case.
        EXPECT_EQ(AllFields(*back.Items(i)), AllFields(*list.Items(i))) << lines[i].toStdString();
        EXPECT_EQ(back.Items(i)->ToText(), list.Items(i)->ToText()) << lines[i].toStdString();
    }
}

TEST_F(SoftListFile, LoadingAppendsAndSkipsWhatItCannotRead) {
    const QByteArray good1 = Cp932Line(FullEntry(1));
    const QByteArray good2 = Cp932Line(FullEntry(2));
    const QByteArray badDate = QByteArray(good1).replace("2011/06/01", "2011/02/30");
    // Between the two good lines stand one with too few fields, an empty one and one with an
    // impossible date. The breaks are mixed, CR LF and LF alone, and the last line has none. Entry
    // 9 stays in front, so the count is 3.
    WriteFile(good1 + "\r\n3,few,fields\r\n\r\n" + badDate + "\n" + good2); // no final break
    TSoftList list;
    FillLocal(list, {9});
    ASSERT_TRUE(list.LoadFromFile(dir.path()));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->FSoftID, 9);
    EXPECT_EQ(list.Items(1)->FSoftID, 1);
    EXPECT_EQ(AllFields(*list.Items(2)), AllFields(FullEntry(2)));
}

// A failed load returns false and must not clear the entries already in the list.
TEST_F(SoftListFile, MissingFileLoadsNothing) {
    TSoftList list;
    FillLocal(list, {4});
    EXPECT_FALSE(list.LoadFromFile(dir.path()));
    EXPECT_FALSE(list.LoadFromFile(dir.filePath("no such folder")));
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(SoftListFile, SaveReplacesTheWholeFile) {
    // The old content is much longer than the single new line, so a file that was overwritten but
    // not shortened would keep a tail of x.
    WriteFile(QByteArray(5000, 'x'));
    TSoftList list;
    FillLocal(list, {1});
    ASSERT_TRUE(list.SaveToFile(dir.path()));
    EXPECT_EQ(FileBytes(), Cp932Line(*list.Items(0)) + "\r\n");
}

// Every way a save can fail leaves the previous list as it was and no temporary file behind.
TEST_F(SoftListFile, FailedSaveKeepsThePreviousFile) {
    // The block function brings about the failure and unblock ends it. Both are needed around each
    // save, since a limit left in place would also affect the test's own file access.
    struct Case {
        const char* name;
        std::function<bool()> block; // false: the case cannot be set up here
        std::function<void()> unblock;
    };
    // A limit holds while its optional has a value. Both are declared before the cases because the
    // lambdas refer to them.
    std::optional<TFileSizeLimit> sizeLimit;
    std::optional<TOpenFileLimit> openLimit;
    const std::vector<Case> cases = {
        {"temporary file cannot be created",
         [&] {
             openLimit.emplace();
             return true;
         },
         [&] { openLimit.reset(); }},
        {"read-only folder",
         [&] {
             QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
             return access(QFile::encodeName(dir.path()).constData(), W_OK) != 0; // not as root
         },
         [&] {
             // The write right must come back, or the next case would fail for this reason instead
             // of its own, and the temporary folder could not be emptied.
             QFile::setPermissions(dir.path(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
        {"write breaks off in the middle (file size limit)",
         [&] {
             sizeLimit.emplace(4096);
             return true;
         },
         [&] { sizeLimit.reset(); }},
    };
    TSoftList list;
    // Each line is over 100 bytes, so 200 entries need more than 20,000 against a limit of 4096.
    for (int id = 1; id <= 200; ++id) // well beyond the size limit above
        list.Add(std::make_unique<TSoftElement>(FullEntry(id)));
    // The code page converter opens files of its own on first use; not under the limits.
    ASSERT_TRUE(list.SaveToFile(dir.path()));
    for (const Case& c : cases) {
        // Written before the block takes effect, and again for each case, since the save above
        // left the real list in the file.
        WriteFile("previous list\r\n");
        if (!c.block()) {
            // The block may have changed the permissions even when it reports false, so they are
            // restored before the case is skipped.
            c.unblock();
            std::cout << "note: case \"" << c.name << "\" not run: this user writes anywhere\n";
            continue;
        }
        const bool saved = list.SaveToFile(dir.path());
        // Lifted before the checks, because FileBytes and FolderEntries have to open the file and
        // the folder themselves. This is why the result is kept in a variable first.
        c.unblock();
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(FileBytes(), "previous list\r\n") << c.name;
        EXPECT_EQ(FolderEntries(), QStringList{"SoftList.dat"}) << c.name;
    }
    EXPECT_FALSE(list.SaveToFile(dir.filePath("no such folder")));
}

TEST_F(SoftListFile, SaveOverAFolderOfThatNameFails) {
    ASSERT_TRUE(QDir().mkdir(FilePath()));
    // Something inside keeps the folder from being removed or replaced as an empty one could be.
    ASSERT_TRUE(QDir().mkdir(FilePath() + "/inside"));
    TSoftList list;
    FillLocal(list, {1});
    EXPECT_FALSE(list.SaveToFile(dir.path()));
    EXPECT_EQ(FolderEntries(), QStringList{"SoftList.dat"});
}

} // namespace
