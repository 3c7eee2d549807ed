/*
 * Checks TFileElement and TFileList: how an entry becomes a line of 13 backslash-separated fields
 * and back, and how the list sorts, counts, loads and appends its file. Many checks take
 * SampleEntry and its hand-written text kSampleLine, swap a field with WithField and parse the
 * result. CopyingParse and ExchangeSorted are plain reference versions whose results ParseText and
 * Sort must match. The file tests share the FileListFile fixture with its temporary folder and
 * list; one sends generated lines through ParseText, ToText, the file and the load. Text is a
 * QString in memory but code page 932 bytes on disk, so the expected file contents are built with
 * Cp932::Encode.
 */
#include "update/FileList.h"
#include "common/Convert.h"
#include "common/Cp932.h"
#include "common/DateTime.h"
#include "common/RecordLine.h"
#include "common/TextFile.h"
#include "support/RecordLineGenerator.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A full entry whose text form exercises every field: double-byte text with a 0x5C trail byte
// (表, ソ), a three-line description, "<br>" inside the title, a fractional size.
TFileElement SampleEntry() {
    TFileElement e;
    e.FID = 101;
    e.FRegistDate = DateTime::EncodeDate(2011, 6, 1);
    e.FSoftID = 12;
    e.FCategory = U("表示ソフト");
    // A negative group number, so that the sign has to survive writing and reading.
    e.FGroupID = -7;
    // The empty middle line must not be lost: it shows in the text form as two markers in a row,
    // "一行目<br><br>三行目<br>".
    e.FDescription = {U("一行目"), U(""), U("三行目")};
    // The marker stands for a line break in the description alone; in the title it has to come
    // back as plain text.
    e.FTitle = U("新版<br>ver2");
    e.FFileName = U("Symbol_UpDate101.zip");
    e.FSize = 12.5;
    e.FApplied = false;
    e.FUpdateDate = DateTime::Parse(U("2011/06/02 09:30:05"));
    e.FTimeStamp = DateTime::Parse(U("2011/06/03 23:59:59"));
    e.FApplyOrder = 4;
    return e;
}

// Spelled out by hand, so it pins the format independently of ToText. Each description line ends
// with "<br>", the last one too. No field holds a backslash character, since the 0x5C trail bytes
// of 表 and ソ exist only in code page 932, so a plain split at the backslash gives exactly 13
// fields; the tests that edit single fields rely on this.
const QString kSampleLine =
    U("101\\2011/06/01\\12\\表示ソフト\\-7\\一行目<br><br>三行目<br>\\新版<br>ver2\\"
      "Symbol_UpDate101.zip\\12.5\\False\\2011/06/02 09:30:05\\2011/06/03 23:59:59\\4");

// Dates count in days, so the tolerance of 1e-9 on the two fields with a time is under 0.1 ms, far
// below the one second the text resolves. The registration date carries no time and needs no such
// tolerance.
void ExpectSameEntry(const TFileElement& a, const TFileElement& b, const std::string& what) {
    EXPECT_EQ(a.FID, b.FID) << what;
    EXPECT_DOUBLE_EQ(a.FRegistDate, b.FRegistDate) << what;
    EXPECT_EQ(a.FSoftID, b.FSoftID) << what;
    EXPECT_EQ(a.FCategory, b.FCategory) << what;
    EXPECT_EQ(a.FGroupID, b.FGroupID) << what;
    EXPECT_EQ(a.FDescription, b.FDescription) << what;
    EXPECT_EQ(a.FTitle, b.FTitle) << what;
    EXPECT_EQ(a.FFileName, b.FFileName) << what;
    EXPECT_DOUBLE_EQ(a.FSize, b.FSize) << what;
    EXPECT_EQ(a.FApplied, b.FApplied) << what;
    EXPECT_NEAR(a.FUpdateDate, b.FUpdateDate, 1e-9) << what;
    EXPECT_NEAR(a.FTimeStamp, b.FTimeStamp, 1e-9) << what;
    EXPECT_EQ(a.FApplyOrder, b.FApplyOrder) << what;
}

TEST(FileElement, WritesAllThirteenFieldsAndReadsThemBack) {
    const TFileElement sample = SampleEntry();
    // Compared with the literal first: a round trip alone would still pass if writer and reader
    // shared the same mistake.
    EXPECT_EQ(sample.ToText(), kSampleLine);

    TFileElement read;
    ASSERT_TRUE(read.ParseText(kSampleLine));
    ExpectSameEntry(read, sample, "read back");
    EXPECT_EQ(read.ToText(), kSampleLine);
}

TEST(FileElement, WritesSizesInShortestFormAndReadsThemBack) {
    // The sum 0.1 + 0.2 is stored as 0.30000000000000004 but must be written as "0.3", so reading
    // it back gives a neighbouring double. That is why the value read is compared with a tolerance
    // of 1e-12 and not for equality.
    const std::vector<std::pair<double, QString>> cases = {
        {3, "3"}, {12.5, "12.5"}, {0.1 + 0.2, "0.3"}, {0.25, "0.25"}, {1234.0625, "1234.0625"}};
    for (const auto& [size, text] : cases) {
        TFileElement e = SampleEntry();
        e.FSize = size;
        const QStringList fields = e.ToText().split(u'\\');
        // Stops here if the count is off, because fields[8] below would then be another field or
        // lie out of range.
        ASSERT_EQ(fields.size(), 13);
        EXPECT_EQ(fields[8], text) << size;
        TFileElement read;
        ASSERT_TRUE(read.ParseText(e.ToText()));
        EXPECT_NEAR(read.FSize, size, 1e-12) << text.toStdString();
    }
}

// One field of the sample line replaced (or fields cut/added), and what ParseText makes of it.
struct ParseCase {
    const char* name;
    // Receives its own copy of the 13 fields and returns the whole line, so a case may cut, extend
    // or replace fields freely.
    std::function<QString(QStringList)> line; // from the sample's 13 fields
    bool accepted;                            // ParseText's result
    // Runs for rejected lines too, to show what such a line leaves in the entry.
    std::function<void(const TFileElement&)> check;
};

// Works on its own copy, so the caller's sample fields stay intact for the next case. The value
// goes in as it stands, without quoting: one that holds a bare backslash shifts the fields after
// it, and a case that wants it kept must bring its own quotes. The index must lie within the list.
QString WithField(QStringList fields, int index, const QString& value) {
    fields[index] = value;
    return fields.join(u'\\');
}

TEST(FileElement, ReadsLinesByTheRules) {
    const std::vector<ParseCase> cases = {
        {"11 fields: time stamp and apply order stay 0",
         [](QStringList f) { return f.mid(0, 11).join(u'\\'); }, true,
         [](const TFileElement& e) {
             EXPECT_EQ(e.FID, 101);
             EXPECT_EQ(e.FTimeStamp, 0);
             EXPECT_EQ(e.FApplyOrder, 0);
             EXPECT_NEAR(e.FUpdateDate, DateTime::Parse(U("2011/06/02 09:30:05")), 1e-9);
         }},
        {"12 fields: field 11 is not read", [](QStringList f) { return f.mid(0, 12).join(u'\\'); },
         true,
         [](const TFileElement& e) {
             // Time stamp and apply order are read as a pair, once 13 fields are there; a twelfth
             // field alone is passed over although it holds a valid date.
             EXPECT_EQ(e.FTimeStamp, 0);
             EXPECT_EQ(e.FApplyOrder, 0);
         }},
        {"10 fields: rejected, nothing stored",
         [](QStringList f) { return f.mid(0, 10).join(u'\\'); }, false,
         [](const TFileElement& e) {
             // The number of fields has to be judged before the first one is stored, or the valid
             // 101 would show here.
             EXPECT_EQ(e.FID, 0);
             EXPECT_TRUE(e.FCategory.isEmpty());
         }},
        {"fields beyond 13 are ignored",
         [](QStringList f) {
             return (f + QStringList{"extra", "9"}).join(u'\\');
         },
         true, [](const TFileElement& e) { EXPECT_EQ(e.FApplyOrder, 4); }},
        {"a time after the registration date is not kept",
         [](QStringList f) { return WithField(f, 1, "2011/06/01 12:30"); }, true,
         [](const TFileElement& e) { EXPECT_EQ(e.FRegistDate, DateTime::EncodeDate(2011, 6, 1)); }},
        {"a size that does not convert gives 0",
         [](QStringList f) { return WithField(f, 8, "12,5MB"); }, true,
         [](const TFileElement& e) { EXPECT_EQ(e.FSize, 0); }},
        {"applied in another letter case", [](QStringList f) { return WithField(f, 9, "tRuE"); },
         true, [](const TFileElement& e) { EXPECT_TRUE(e.FApplied); }},
        {"applied as a non-zero number", [](QStringList f) { return WithField(f, 9, "-1"); }, true,
         [](const TFileElement& e) { EXPECT_TRUE(e.FApplied); }},
        {"applied as 0", [](QStringList f) { return WithField(f, 9, "0"); }, true,
         [](const TFileElement& e) { EXPECT_FALSE(e.FApplied); }},
        {"empty description gives no lines", [](QStringList f) { return WithField(f, 5, ""); },
         true, [](const TFileElement& e) { EXPECT_TRUE(e.FDescription.isEmpty()); }},
        {"description without a final marker keeps its last line",
         [](QStringList f) { return WithField(f, 5, "a<br>b"); }, true,
         [](const TFileElement& e) {
             EXPECT_EQ(e.FDescription, QStringList({"a", "b"}));
         }},
        {"blanks are part of the fields", [](QStringList f) { return WithField(f, 3, " A "); },
         true, [](const TFileElement& e) { EXPECT_EQ(e.FCategory, " A "); }},
        {"a quoted field may hold a backslash",
         [](QStringList f) { return WithField(f, 7, R"("dir\a.lzh")"); }, true,
         [](const TFileElement& e) {
             // A plain split would cut this name in two and move each later field up by one. The
             // apply order of 4 shows that the fields after the quoted one kept their places.
             EXPECT_EQ(e.FFileName, R"(dir\a.lzh)");
             EXPECT_EQ(e.FApplyOrder, 4);
         }},
        {"trailing backslash gives an empty 14th field",
         [](QStringList f) { return f.join(u'\\') + u'\\'; }, true,
         [](const TFileElement& e) { EXPECT_EQ(e.FApplyOrder, 4); }},
    };
    const QStringList sampleFields = kSampleLine.split(u'\\');
    for (const ParseCase& c : cases) {
        // A new entry for each case, so a field that was not read shows its initial value and not
        // one left by the case before.
        TFileElement e;
        EXPECT_EQ(e.ParseText(c.line(sampleFields)), c.accepted) << c.name;
        SCOPED_TRACE(c.name);
        c.check(e);
    }
}

// ParseText as it was written before it read fields as views: every field a copy, every
// conversion through Convert. Each line must give the same entry, result or error.
bool CopyingParse(TFileElement& e, const QString& line) {
    const QStringList fields = RecordLine::Split(line, u'\\');
    // Tested before any conversion: a short line is refused with the entry untouched, even if its
    // fields would not convert.
    if (fields.size() < 11)
        return false;
    e.FID = Convert::StrToInt(fields[0]);
    // The whole part of the value is the day, so cutting the fraction drops a time: "2011/06/01
    // 12:30" is kept as 2011/06/01.
    e.FRegistDate = std::trunc(DateTime::Parse(fields[1]));
    e.FSoftID = Convert::StrToInt(fields[2]);
    e.FCategory = fields[3];
    e.FGroupID = Convert::StrToInt(fields[4]);
    QString description = fields[5];
    // The marker is matched by exact letter case, so "<BR>" stays text. It becomes a CR LF pair
    // before the split, so a stray CR or LF already in the field meets SplitLines next to it; the
    // variants "a\r<br>b" and "a<br>\nb" compare ParseText on just these.
    e.FDescription = RecordLine::SplitLines(description.replace("<br>", "\r\n"));
    e.FTitle = fields[6];
    e.FFileName = fields[7];
    // The size is the one field whose conversion error is swallowed. An error in another field
    // leaves the function, and the fields assigned up to then remain in the entry.
    try {
        e.FSize = Convert::StrToFloat(fields[8]);
    } catch (const EConvertError&) {
        e.FSize = 0;
    }
    e.FApplied = Convert::StrToBool(fields[9]);
    e.FUpdateDate = DateTime::Parse(fields[10]);
    // With 11 or 12 fields both values keep what the entry held before the call.
    if (fields.size() >= 13) {
        e.FTimeStamp = DateTime::Parse(fields[11]);
        e.FApplyOrder = Convert::StrToInt(fields[12]);
    }
    return true;
}

// The outcome of one parse: the result or the error's message, and every field afterwards.
QString Outcome(const std::function<bool(TFileElement&)>& parse) {
    // Declared outside the try block, so that after an error the fields stored up to that point
    // can still be put into the result.
    TFileElement e;
    QString result;
    try {
        result = parse(e) ? "accepted" : "rejected";
    } catch (const EConvertError& error) {
        result = "error " + error.Message();
    }
    // The joined description looks the same for no lines and for one empty line; the count, 0
    // against 1, tells them apart.
    return result + "\n" + e.ToText() + "\n" + e.FDescription.join("|") + "\n" +
           QString::number(e.FDescription.size());
}

TEST(FileElement, ReadsEveryLineAsTheCopyingReaderDid) {
    // Each pair holds a field index and the texts put into that field, one at a time. They lean
    // towards edges: 2147483647 and 2147483648 on both sides of the largest 32-bit int, signs,
    // blanks, hexadecimal forms, full-width digits, half-written markers, and quotes that are
    // doubled, unclosed or inside the text.
    const std::vector<std::pair<int, std::vector<const char*>>> variants = {
        {0,
         {"7", "007", " 7", "7 ", "+7", "-7", "$1F", "0x1f", "2147483647", "2147483648",
          "999999999", "9999999999", "", "1e3", "7a", "１２", "\"12\"", "\"1\"\"2\""}},
        {5,
         {"a<br>b", "a<br>", "<br>", "<br><br>", "", "a\r<br>b", "a<br>\nb", "a\rb<br>", "a\r\n",
          "<BR>", "<br<br>>", "a<br", "\"x\\<br>y\"", "\"q\"\"<br>\"\"r\"", "\"\"",
          "\"unterminated<br>"}},
        {9, {"True", "False", "true", "FALSE", "1", "0", "", "Tru", " True", "\"True\""}},
        {6, {"\"a\\b\"", "\"a\"\"b\"", "\"", "\"\"\"\"", "x\"y", "\"a\"b"}},
        {12, {"4", "", "-0", "0x", "$"}},
    };
    const QStringList sampleFields = kSampleLine.split(u'\\');
    // Besides the single-field variants: the full line, the field counts around the limits of 11
    // and 13, a trailing backslash, and an empty line.
    std::vector<QString> lines = {kSampleLine,
                                  sampleFields.mid(0, 11).join(u'\\'),
                                  sampleFields.mid(0, 12).join(u'\\'),
                                  sampleFields.mid(0, 10).join(u'\\'),
                                  kSampleLine + u'\\',
                                  ""};
    for (const auto& [field, values] : variants)
        for (const char* value : values)
            lines.push_back(WithField(sampleFields, field, U(value)));
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        // The error's message is part of the outcome, so ParseText must fail with the same
        // wording, and with the same fields already stored, as CopyingParse does.
        EXPECT_EQ(Outcome([&](TFileElement& e) { return e.ParseText(line); }),
                  Outcome([&](TFileElement& e) { return CopyingParse(e, line); }));
    }
}

TEST(FileElement, ConversionErrorKeepsTheFieldsStoredBeforeIt) {
    struct Case {
        int field;
        const char* value;
        int fieldsStored; // fields read before the bad one
    };
    // Fields are read in order, so the number stored equals the index of the bad one. The text
    // fields 3, 5, 6 and 7 are not listed because they need no conversion, nor is the size at 8,
    // because a bad size becomes 0 without an error.
    const std::vector<Case> cases = {
        {0, "x101", 0},         {1, "2011-06-01", 1},
        {2, "twelve", 2},       {4, "", 4},
        {9, "yes", 9},          {10, "2011/13/01 00:00:00", 10},
        {11, "03.06.2011", 11}, {12, "4th", 12},
    };
    const QStringList sampleFields = kSampleLine.split(u'\\');
    const TFileElement sample = SampleEntry();
    for (const Case& c : cases) {
        TFileElement e;
        EXPECT_THROW(e.ParseText(WithField(sampleFields, c.field, c.value)), EConvertError)
            << "field " << c.field;
        // The first field is the update number, the fourth the category, the ninth the size.
        EXPECT_EQ(e.FID, c.fieldsStored > 0 ? sample.FID : 0) << c.field;
        // With field 4 bad, for example, four fields are stored: the number is 101 and the
        // category is set, while the size is still 0.
        EXPECT_EQ(e.FCategory, c.fieldsStored > 3 ? sample.FCategory : QString()) << c.field;
        EXPECT_EQ(e.FSize, c.fieldsStored > 8 ? sample.FSize : 0) << c.field;
        // The apply order comes last, so it is unset in each of these cases, including the one
        // where it is itself the bad field.
        EXPECT_EQ(e.FApplyOrder, 0) << c.field;
    }
}

// Entries given as (FID, key) pairs, sorted, compared as the resulting FID order.
struct SortCase {
    const char* name;
    TFileSortKey key;
    bool descending;
    // The key is a text that serves whichever field the case sorts by: it becomes the category as
    // it stands, and the product id and apply order by conversion.
    std::vector<std::pair<int, QString>> entries;
    std::vector<int> order;
};

TEST(FileList, SortIsTheExchangeSort) {
    // The category order follows the encoded bytes: "A" 0x41, "AB", "B" 0x42, "a" 0x61, "ｱ" 0xB1,
    // "漾" 0xE0. A comparison of signed bytes would put the last two first, and one of UTF-16
    // values would swap them.
    const std::vector<SortCase> cases = {
        {"by id ascending", skID, false, {{5, ""}, {3, ""}, {9, ""}}, {3, 5, 9}},
        {"by id descending", skID, true, {{5, ""}, {3, ""}, {9, ""}}, {9, 5, 3}},
        {"negative ids compare signed", skID, false, {{1, ""}, {-2, ""}, {0, ""}}, {-2, 0, 1}},
        // Equal keys: the exchange sort moves 2 ahead of 1 here; a stable sort would not.
        {"equal apply orders, ascending",
         skApplyOrder,
         false,
         {{1, "2"}, {2, "2"}, {3, "1"}},
         {3, 2, 1}},
        // Descending swaps equal keys too, so equal keys end reversed.
        {"equal apply orders, descending",
         skApplyOrder,
         true,
         {{1, "5"}, {2, "5"}, {3, "5"}, {4, "5"}},
         {4, 3, 2, 1}},
        {"by product id", skSoftID, false, {{1, "30"}, {2, "10"}, {3, "20"}}, {2, 3, 1}},
        // Code page 932 bytes: "ｱ" is 0xB1 and "漾" 0xE0 0x40, though U+FF71 > U+6F3E.
        {"category by unsigned bytes",
         skCategory,
         false,
         {{1, U("漾")}, {2, U("ｱ")}, {3, "a"}, {4, "B"}, {5, "AB"}, {6, "A"}},
         {6, 5, 4, 3, 2, 1}},
        {"category descending", skCategory, true, {{1, "a"}, {2, "B"}}, {1, 2}},
        {"unknown key changes nothing",
         static_cast<TFileSortKey>(4),
         false,
         {{5, ""}, {3, ""}, {9, ""}},
         {5, 3, 9}},
    };
    for (const SortCase& c : cases) {
        TFileList list;
        for (const auto& [id, key] : c.entries) {
            auto e = std::make_unique<TFileElement>();
            e->FID = id;
            e->FCategory = key;
            // Keys that are not numbers, such as "a" or the empty text, become 0 here without an
            // error, so category and id cases can share this loop.
            e->FSoftID = Convert::StrToIntDef(key, 0);
            e->FApplyOrder = Convert::StrToIntDef(key, 0);
            list.Add(std::move(e));
        }
        list.Sort(c.key, c.descending);
        std::vector<int> order;
        for (int i = 0; i < list.Count(); ++i)
            order.push_back(list.Items(i)->FID);
        EXPECT_EQ(order, c.order) << c.name;
    }
}

// The exchange sort written out plainly: the order the list must end in for any input,
// including the order it leaves equal keys in.
std::vector<int> ExchangeSorted(std::vector<std::pair<int, int>> entries, bool descending) {
    // Writing i + 1 < size() keeps an empty list out of the loop, where size() - 1 would wrap
    // around. Ascending swaps if the first key is greater: keys 2, 2, 1 of entries 1, 2, 3 swap
    // once, 1 with 3, giving 3, 2, 1. Descending swaps whenever the first key is not greater, so
    // equal keys swap at each comparison and four equal entries end as 4, 3, 2, 1.
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        for (size_t j = i + 1; j < entries.size(); ++j)
            if ((entries[i].second > entries[j].second) != descending)
                std::swap(entries[i], entries[j]);
    std::vector<int> ids;
    for (const auto& entry : entries)
        ids.push_back(entry.first);
    return ids;
}

TEST(FileList, SortAgreesWithTheExchangeSortOnRandomLists) {
    // A fixed seed repeats the same draws on each run, so a failing round number can be found
    // again.
    std::mt19937 random(20110601);
    for (int round = 0; round < 200; ++round) {
        const int count = 1 + static_cast<int>(random() % 60);
        // Half the rounds draw keys from a small range, so keys repeat; the rest are distinct.
        const bool repeats = round % 2 == 0;
        // The distinct keys are -40, -37, -34 and so on, at most 137 for 60 entries, so negative
        // keys are covered as well. They start out ascending, which is why they are shuffled
        // afterwards.
        std::vector<int> keys(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            keys[static_cast<size_t>(i)] = repeats ? static_cast<int>(random() % 8) : i * 3 - 40;
        if (!repeats)
            std::shuffle(keys.begin(), keys.end(), random);
        // Sort changes the list in place, so the list is built anew from the same keys for each
        // direction.
        for (bool descending : {false, true}) {
            TFileList list;
            std::vector<std::pair<int, int>> entries;
            for (int i = 0; i < count; ++i) {
                auto e = std::make_unique<TFileElement>();
                // The id records the starting position, which makes the order among equal keys
                // visible in the result.
                e->FID = 1000 + i;
                e->FApplyOrder = keys[static_cast<size_t>(i)];
                entries.emplace_back(e->FID, e->FApplyOrder);
                list.Add(std::move(e));
            }
            list.Sort(skApplyOrder, descending);
            std::vector<int> order;
            for (int i = 0; i < list.Count(); ++i)
                order.push_back(list.Items(i)->FID);
            ASSERT_EQ(order, ExchangeSorted(entries, descending))
                << "round " << round << (descending ? " descending" : " ascending");
        }
    }
}

TEST(FileList, CountsLookUpAndSumPendingSizes) {
    TFileList list;
    // The pending entries are those not applied, 1.5 + 0.25 = 1.75; the sizes 2 and 4 of the
    // applied ones must stay out of the sum. The id 7 occurs twice, at 0 and 3, and the lookup has
    // to give the first.
    const std::vector<std::tuple<int, double, bool>> entries = {
        {7, 1.5, false}, {8, 2, true}, {9, 0.25, false}, {7, 4, true}};
    for (const auto& [id, size, applied] : entries) {
        auto e = std::make_unique<TFileElement>();
        e->FID = id;
        e->FSize = size;
        e->FApplied = applied;
        list.Add(std::move(e));
    }
    EXPECT_EQ(list.PendingCount(), 2);
    EXPECT_EQ(list.AppliedCount(), 2);
    EXPECT_DOUBLE_EQ(list.PendingSize(), 1.75);
    EXPECT_EQ(list.IndexOfID(7), 0);
    EXPECT_EQ(list.IndexOfID(9), 2);
    EXPECT_EQ(list.IndexOfID(10), -1);

    TFileList empty;
    EXPECT_EQ(empty.PendingCount(), 0);
    EXPECT_EQ(empty.PendingSize(), 0);
}

// GoogleTest builds a new fixture for each test, so each starts with an empty list and a temporary
// folder of its own, which QTemporaryDir removes at the end.
class FileListFile : public ::testing::Test {
protected:
    // Bytes go to disk unchanged, so the test decides on encoding and line ends. The file is
    // closed when f goes out of scope, before the caller loads it.
    void WriteFile(const QByteArray& bytes) {
        QFile f(dir.filePath(TFileList::kFileName));
        // A failure here leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A list that already holds one entry, to see whether loading replaced it.
    void Prefill() {
        auto e = std::make_unique<TFileElement>();
        e->FID = 999;
        list.Add(std::move(e));
    }

    QTemporaryDir dir;
    TFileList list;
};

TEST_F(FileListFile, MissingFileLeavesTheListUnchanged) {
    Prefill();
    // A missing file is reported by the result and not by an exception, and it must not clear the
    // list.
    EXPECT_FALSE(list.LoadFromFile(dir.path()));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->FID, 999);
}

TEST_F(FileListFile, ReadsEveryNonEmptyLineAndKeepsRejectedOnes) {
    const QByteArray sample = Cp932::Encode(kSampleLine);
    // Four lines: the sample, an empty one, one with five fields, and the sample with its last
    // digit 4 replaced by 8. The empty line makes no entry, the short one does, hence a count of
    // 3.
    WriteFile(sample + "\r\n\r\n1\\2\\3\\4\\5\r\n" + sample.mid(0, sample.size() - 1) + "8\n");
    Prefill();
    // The folder is accepted with and without a final slash. The second pass loads into a list
    // already filled by the first and must again find 3 entries, not 6: a load replaces what was
    // there.
    for (const QString& folder : {dir.path(), dir.path() + u'/'}) {
        ASSERT_TRUE(list.LoadFromFile(folder)) << folder.toStdString();
        ASSERT_EQ(list.Count(), 3);
        ExpectSameEntry(*list.Items(0), SampleEntry(), "first line");
        EXPECT_EQ(list.Items(1)->FID, 0); // five fields: an entry at its initial values
        EXPECT_FALSE(list.Items(1)->FApplied);
        EXPECT_EQ(list.Items(2)->FApplyOrder, 8); // LF-ended last line
        EXPECT_EQ(list.Items(2)->FCategory, U("表示ソフト"));
    }
}

// The history grows one applied entry at a time: the first append makes the file, later ones
// add to its end, and the load reads them back in that order.
TEST_F(FileListFile, AppendedLinesMakeTheFileAndLoadBackInOrder) {
    TFileElement first;
    ASSERT_TRUE(first.ParseText(kSampleLine));
    TFileElement second = first;
    second.FID = 102;
    // A backslash inside the title forces ToText to quote the field; unquoted, it would shift the
    // fields after it on loading.
    second.FTitle = U("表示\\ソフト");
    TFileList::AppendToFile(dir.path(), first.ToText());
    TFileList::AppendToFile(dir.path() + u'/', second.ToText());
    // The name is spelled out, which pins what the file is called on disk.
    QFile file(dir.filePath("FileList.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are compared, because a load alone would not show the encoding or whether each
    // line, the last included, ends with CR LF.
    EXPECT_EQ(file.readAll(), Cp932::Encode(first.ToText() + "\r\n" + second.ToText() + "\r\n"));
    ASSERT_TRUE(list.LoadFromFile(dir.path()));
    ASSERT_EQ(list.Count(), 2);
    ExpectSameEntry(*list.Items(0), first, "first append");
    ExpectSameEntry(*list.Items(1), second, "second append");
    // An append creates the file but not the folder it should lie in.
    EXPECT_THROW(TFileList::AppendToFile(dir.filePath("missing/folder"), first.ToText()),
                 EInOutError);
}

TEST_F(FileListFile, ConversionErrorEndsTheLoadWithTheLinesBefore) {
    const QByteArray sample = Cp932::Encode(kSampleLine);
    QByteArray bad = sample;
    // Replaced in the encoded bytes; the pattern is plain ASCII and, with its backslashes, matches
    // just the applied field.
    bad.replace("\\False\\", "\\maybe\\");
    WriteFile(sample + "\r\n" + sample + "\r\n" + bad + "\r\n" + sample + "\r\n");
    Prefill();
    EXPECT_THROW(list.LoadFromFile(dir.path()), EConvertError);
    // Two entries mean that the prefilled 999 is gone, the lines before the bad one stay, and the
    // valid fourth line was not read.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->FID, 101);
    EXPECT_EQ(list.Items(1)->FID, 101);
}

// What the history keeps of an entry: every field as it was, the size as it is written (15
// significant digits).
void ExpectSameRecord(const TFileElement& read, const TFileElement& written, const QString& line) {
    SCOPED_TRACE(line.toStdString());
    // The size is compared through its text: 0.1234567890123456789 is written with 15 digits, so
    // the double read back differs slightly while its text is the same.
    EXPECT_EQ(read.ToText(), written.ToText());
    EXPECT_EQ(read.FID, written.FID);
    EXPECT_EQ(read.FRegistDate, written.FRegistDate);
    EXPECT_EQ(read.FSoftID, written.FSoftID);
    EXPECT_EQ(read.FCategory, written.FCategory);
    EXPECT_EQ(read.FGroupID, written.FGroupID);
    EXPECT_EQ(read.FDescription, written.FDescription);
    EXPECT_EQ(read.FTitle, written.FTitle);
    EXPECT_EQ(read.FFileName, written.FFileName);
    EXPECT_EQ(read.FApplied, written.FApplied);
    // No tolerance here, unlike in ExpectSameEntry: a date parsed from the reply must come back
    // from the history as the identical value.
    EXPECT_EQ(read.FUpdateDate, written.FUpdateDate);
    EXPECT_EQ(read.FTimeStamp, written.FTimeStamp);
    EXPECT_EQ(read.FApplyOrder, written.FApplyOrder);
}

// Property: any line the update-list reader accepts, once recorded in the history, reloads as
// the same entry, and so do all the lines after it.
TEST_F(FileListFile, EveryAcceptedLineReloadsAsTheSameEntry) {
    TRecordLineGenerator random(20111201);
    const QChar bs(u'\\');
    constexpr int kLines = 3000;
    std::vector<std::unique_ptr<TFileElement>> written;
    QStringList lines;
    {
        // The inner block ends the writer's life before the load below opens the same file.
        ToTextFile history(dir.filePath(TFileList::kFileName), tmAppend);
        for (int i = 0; i < kLines; ++i) {
            // One value for each field in line order, plus a fourteenth that the reader ignores.
            // The sizes "big" and "" do not convert; they are read as 0, so the line is still
            // accepted.
            QStringList f = {
                random.Integer(),
                random.Date(random.Chance(20)),
                random.Integer(),
                random.Written(random.Text(6), bs),
                random.Integer(),
                random.Written(random.Text(10), bs),
                random.Written(random.Text(8), bs),
                random.Written(random.Text(4), bs),
                random.Pick({"12.5", "3", "0.1234567890123456789", "1e3", "-0", "big", ""}),
                random.Boolean(),
                random.Date(true),
                random.Date(true),
                random.Integer(),
                random.Written(random.Text(3), bs),
            };
            // Lines are cut to differing lengths. Where the time stamp and apply order are
            // missing, the entry keeps its initial values, and ToText must write those so that
            // they load back unchanged.
            const QString line = f.mid(0, random.Number(11, 14)).join(bs);
            auto entry = std::make_unique<TFileElement>();
            ASSERT_TRUE(entry->ParseText(line)) << line.toStdString();
            // What is recorded is the entry written anew, not the line received, so quoting and
            // number forms may differ from the input while the values may not.
            history.WriteLine(entry->ToText());
            lines.append(line);
            written.push_back(std::move(entry));
        }
    }
    ASSERT_TRUE(list.LoadFromFile(dir.path()));
    // A text that broke a record in two, or merged it with the next, would change this count and
    // move all later entries.
    ASSERT_EQ(list.Count(), kLines);
    for (int i = 0; i < kLines; ++i)
        ExpectSameRecord(*list.Items(i), *written[static_cast<size_t>(i)], lines[i]);
}

// Ordinary text is written as it stands; only a field the reader would cut or unquote is
// quoted, its quotes doubled.
TEST(FileElement, QuotesOnlyTheFieldsThatNeedIt) {
    struct Case {
        const char* field; // the title as the reply line holds it
        const char* title; // as read
        const char* written;
    };
    // The title a\b stays quoted, since bare it would be read as two fields. The title "lead keeps
    // its quotes because a field that starts with one is read as quoted; its own quote is doubled,
    // which gives """lead". Quotes further inside, as in say "hi", need nothing.
    const std::vector<Case> cases = {
        {"plain", "plain", "plain"},
        {R"(say "hi")", R"(say "hi")", R"(say "hi")"},
        {R"("quoted")", "quoted", "quoted"},
        {R"("a\b")", R"(a\b)", R"("a\b")"},
        {R"("""lead")", R"("lead)", R"("""lead")"},
        {R"("x""\""y")", R"(x"\"y)", R"("x""\""y")"},
    };
    const QStringList sampleFields = kSampleLine.split(u'\\');
    for (const Case& c : cases) {
        TFileElement e;
        ASSERT_TRUE(e.ParseText(WithField(sampleFields, 6, c.field))) << c.field;
        EXPECT_EQ(e.FTitle, c.title);
        // The whole line is compared, so quoting one field must leave the other twelve as they
        // were.
        EXPECT_EQ(e.ToText(), WithField(sampleFields, 6, c.written)) << c.field;
    }
}

// Enough lines to show every line is read and kept in order; bench/filelist loads 100,000.
TEST_F(FileListFile, LoadsTenThousandLines) {
    constexpr int kLines = 10000;
    QByteArray bytes;
    // Room for about 160 bytes a line avoids repeated growth; longer lines would still fit, as the
    // array grows when needed.
    bytes.reserve(kLines * 160);
    for (int i = 1; i <= kLines; ++i) {
        TFileElement e = SampleEntry();
        e.FID = i;
        e.FSoftID = i % 50;
        e.FApplied = i % 3 == 0;
        // Quarters are exact in binary and short in decimal, so the size survives the text form
        // without rounding.
        e.FSize = i / 4.0;
        e.FApplyOrder = kLines - i;
        bytes += Cp932::Encode(e.ToText());
        bytes += "\r\n";
    }
    WriteFile(bytes);
    ASSERT_TRUE(list.LoadFromFile(dir.path()));
    ASSERT_EQ(list.Count(), kLines);
    EXPECT_EQ(list.AppliedCount(), kLines / 3);
    // Entry i was written with the number i + 1. Index 5000, for instance, must hold number 5001,
    // product 1, apply order 4999 and size 1250.25, which a lost or misplaced line before it would
    // upset.
    for (int i : {0, 1, kLines / 2, kLines - 1}) {
        const TFileElement& e = *list.Items(i);
        EXPECT_EQ(e.FID, i + 1);
        EXPECT_EQ(e.FSoftID, (i + 1) % 50);
        EXPECT_EQ(e.FApplyOrder, kLines - i - 1);
        EXPECT_DOUBLE_EQ(e.FSize, (i + 1) / 4.0);
        EXPECT_EQ(e.FDescription, SampleEntry().FDescription);
        EXPECT_EQ(e.FCategory, U("表示ソフト"));
    }
    EXPECT_EQ(list.IndexOfID(kLines), kLines - 1);
}

} // namespace
