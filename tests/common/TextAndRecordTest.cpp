/*
 * Checks CP932 coding, the cutting of record lines into fields, line-wise text files and an object
 * list that owns its elements. The file tests put raw bytes into a temporary folder and read them
 * back through ToTextFile, or write through it and look at the bytes with a plain QFile. The list
 * tests use objects that count themselves in an int of the test, so freeing shows as a number.
 */
#include "common/BaseList.h"
#include "common/Cp932.h"
#include "common/RecordLine.h"
#include "common/TextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ソ is 0x83 0x5C and 表 is 0x95 0x5C in code page 932: their second byte is a backslash.
const QString kSo = QString::fromUtf8("ソ");
const QString kHyo = QString::fromUtf8("表");

TEST(Cp932, RoundTripsJapaneseTextWithBackslashTrailBytes) {
    const QString text = QString::fromUtf8("表示ソフト ｱｲｳ ①");
    const QByteArray bytes = Cp932::Encode(text);
    // The bytes are checked too, because a round trip alone would pass an encoder and decoder that
    // are wrong in the same way.
    EXPECT_EQ(bytes.left(4), QByteArray("\x95\x5C\x8E\xA6"));
    EXPECT_EQ(Cp932::Decode(bytes), text);
}

TEST(Cp932, InvalidBytesAndUnmappableCharactersAreReplaced) {
    // A blank cannot be the second byte of a pair, so only 0x81 is replaced and the blank after it
    // survives.
    EXPECT_EQ(Cp932::Decode(QByteArray("a\x81 z\xFF", 5)),
              QString::fromUtf8("a\xEF\xBF\xBD z\xEF\xBF\xBD"));
    EXPECT_EQ(Cp932::Decode(QByteArray("end\x83", 4)), QString::fromUtf8("end\xEF\xBF\xBD"));
    EXPECT_EQ(Cp932::Encode(QString::fromUtf8("a😀b")), QByteArray("a?b"));
}

struct SplitCase {
    const char* name;
    QString line;
    QChar separator;
    QStringList fields;
};

TEST(RecordLine, SplitsAsRecordFilesAreWritten) {
    const QChar bs(u'\\');
    const QChar comma(u',');
    // In "ab"cd,e the closing quote ends the field ab, and cd starts another without a comma
    // between. In "a""b"" the last two quotes are a doubled one, so the field is still open at the
    // end and gives a"b".
    const std::vector<SplitCase> cases = {
        {"empty line has no fields", "", comma, {}},
        {"plain", "a,b,c", comma, {"a", "b", "c"}},
        {"adjacent separators", "a,,c", comma, {"a", "", "c"}},
        {"separator first", ",a", comma, {"", "a"}},
        {"separator last", "a,", comma, {"a", ""}},
        {"only a separator", ",", comma, {"", ""}},
        {"blanks inside fields kept", " a , b ", comma, {" a ", " b "}},
        {"quoted with separator and doubled quote", R"("a,""b""",c)", comma, {R"(a,"b")", "c"}},
        {"unclosed quote runs to the end", R"("a,b)", comma, {"a,b"}},
        {"unclosed quote after a doubled one", R"("a""b"")", comma, {R"(a"b")"}},
        {"only quotes", R"("""",x)", comma, {R"(")", "x"}},
        {"empty quoted field", R"("",x)", comma, {"", "x"}},
        {"lone quote", R"(")", comma, {""}},
        {"text after closing quote is a field of its own", R"("ab"cd,e)", comma, {"ab", "cd", "e"}},
        {"quoted last field then separator", R"(a,"b",)", comma, {"a", "b", ""}},
        {"backslash separator", R"(1\2\\4)", bs, {"1", "2", "", "4"}},
        {"double-byte trail byte is no separator",
         QString::fromUtf8("表示\\") + kSo + "ト\\" + kHyo,
         bs,
         {QString::fromUtf8("表示"), kSo + "ト", kHyo}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(RecordLine::Split(c.line, c.separator), c.fields) << c.name;
}

// Blanks before the first field are dropped here and a blank between fields separates, where Split
// keeps both; quotes still protect a blank.
TEST(RecordLine, CommaTextSeparatesAtBlanksToo) {
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"YES", {"YES"}},
        {"YES,1,2", {"YES", "1", "2"}},
        {"  YES", {"YES"}},
        {"YES OK", {"YES", "OK"}},
        {"\"Y S\",x", {"Y S", "x"}},
        {"a,", {"a", ""}},
        {"", {}},
    };
    for (const auto& [line, fields] : cases)
        EXPECT_EQ(RecordLine::SplitCommaText(line), fields) << line.toStdString();
}

class TextFileTest : public ::testing::Test {
protected:
    // Opening f.txt with WriteOnly empties it, so one case leaves nothing to the next. The QFile
    // destructor closes the file on return, before the caller reads it.
    QString Write(const QByteArray& bytes) {
        const QString path = dir.filePath("f.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QStringList ReadAll(const QString& path, TTextFileMode mode) {
        ToTextFile file(path, mode);
        QStringList lines;
        while (!file.Eof())
            lines.append(file.ReadLine());
        return lines;
    }
    QTemporaryDir dir;
};

TEST_F(TextFileTest, ReadsLinesWhateverTheirBreaks) {
    const std::vector<std::pair<QByteArray, QStringList>> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\n\r\nc", {"a", "", "c"}},
        {"a\r\nlast", {"a", "last"}},
        {"cr\rinside\n", {"cr\rinside"}},
        {QByteArray("\x95\x5C\\x\n", 5), {kHyo + "\\x"}},
        {"", {}},
    };
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(ReadAll(Write(bytes), tmRead), lines) << bytes.toStdString();
}

TEST_F(TextFileTest, SkipsCommentLinesInCommentMode) {
    // Eof is still false before the first read; ReadLine then skips both lines and finds nothing
    // left, so the result is one empty line, not an empty list.
    EXPECT_EQ(ReadAll(Write("// one\r\n//two\r\n"), tmReadSkipComments), QStringList{""});
    EXPECT_EQ(ReadAll(Write("  //x\r\nword //y\r\n\t// z\r\nlast"), tmReadSkipComments),
              (QStringList{"word //y", "last"}));
    EXPECT_EQ(ReadAll(Write("// c\r\nkept"), tmRead), (QStringList{"// c", "kept"}));
}

TEST_F(TextFileTest, WritesCp932WithCrLfAndAppends) {
    const QString path = dir.filePath("out.dat");
    {
        ToTextFile file(path, tmAppend); // a missing file is created
        file.WriteLine(kSo);
    }
    {
        ToTextFile file(path, tmAppend);
        file.WriteLine("two");
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x83\x5C\r\ntwo\r\n"));
    {
        ToTextFile file(path, tmWrite);
        file.WriteLine("new");
    }
    EXPECT_EQ(ReadAll(path, tmRead), QStringList{"new"});
}

TEST_F(TextFileTest, WrittenLineIsOnDiskBeforeTheFileIsClosed) {
    const QString path = dir.filePath("h.dat");
    // The writer stays open while a second handle reads, so WriteLine must not keep the line in a
    // buffer of its own.
    ToTextFile file(path, tmAppend);
    file.WriteLine("line");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("line\r\n"));
}

TEST_F(TextFileTest, OpeningFailuresRaise) {
    EXPECT_THROW(ToTextFile(dir.filePath("missing"), tmRead), EInOutError);
    EXPECT_THROW(ToTextFile(dir.filePath("no/such/folder/x"), tmWrite), EInOutError);
}

// Holds a reference to the counter, so the int must outlive each Probe; the tests declare it
// before the list.
struct Probe : TObject {
    explicit Probe(int& alive) : alive(alive) { ++alive; }
    ~Probe() override { --alive; }
    int& alive;
};

class ProbeList : public TBaseObjectListClass {
public:
    // The cast is unchecked, so only Probe objects may be added to this list.
    Probe* Items(int i) const { return static_cast<Probe*>(At(i)); }
};

TEST(BaseList, OwnsAndFreesItsElements) {
    int alive = 0;
    {
        ProbeList list;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(list.Add(std::make_unique<Probe>(alive)), i);
        auto first = std::make_unique<Probe>(alive);
        Probe* firstRaw = first.get();
        list.Insert(0, std::move(first));
        EXPECT_EQ(list.Items(0), firstRaw);
        EXPECT_EQ(list.IndexOf(firstRaw), 0);
        // The list holds five here, and Delete frees the one just inserted, leaving four. The
        // stranger on the stack makes five, and Clear takes away the list's four. The two added
        // last are freed by the list's destructor.
        list.Delete(0);
        EXPECT_EQ(alive, 4);
        Probe stranger(alive);
        EXPECT_EQ(list.IndexOf(&stranger), -1);
        list.Exchange(0, 3);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(alive, 1); // only the stranger
        list.Add(std::make_unique<Probe>(alive));
        list.Add(std::make_unique<Probe>(alive));
    }
    EXPECT_EQ(alive, 0);
}

TEST(BaseList, IndexOutsideTheListRaises) {
    int alive = 0;
    ProbeList list;
    list.Add(std::make_unique<Probe>(alive));
    EXPECT_THROW(list.Items(1), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    // With one element, 1 is still a valid place to insert, at the end, but 3 is not. The final
    // count of 2 also shows that the Probe of the refused Insert was freed.
    EXPECT_THROW(list.Insert(3, std::make_unique<Probe>(alive)), EListError);
    EXPECT_NO_THROW(list.Insert(1, std::make_unique<Probe>(alive)));
    EXPECT_EQ(alive, 2);
}

} // namespace
