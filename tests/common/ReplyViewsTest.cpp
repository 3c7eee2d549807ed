// Replies are cut into lines and fields as views into the decoded text; these must give exactly
// what the copying forms (SplitLines, Split) give, on every input that is hard to cut.

#include "common/Cp932.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <random>

namespace {

QStringList Copies(const QList<QStringView>& views) {
    QStringList list;
    for (const QStringView view : views)
        list.append(view.toString());
    return list;
}

QStringList FieldCopies(QStringView line, QChar separator) {
    RecordLine::TFieldViews fields;
    // Left over from an earlier line: SplitViews starts afresh.
    fields.Fields.append(u"stale");
    fields.Unquoted.append(QStringLiteral("stale"));
    RecordLine::SplitViews(line, separator, fields);
    QStringList list;
    for (const QStringView field : fields.Fields)
        list.append(field.toString());
    return list;
}

TEST(ReplyViews, LinesAndFieldsAreThoseOfTheCopies) {
    const QByteArray kanji = Cp932::Encode(QString::fromUtf8("表示ソフト"));
    struct Case {
        const char* name;
        QByteArray bytes; // as they come from the server
        qsizetype lines;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"CR LF", "a\\b\r\nc\\d\r\n", 2},
        {"lone LF", "a\nb\n", 2},
        {"lone CR", "a\rb\r", 2},
        {"LF CR is two breaks", "a\n\rb", 3},
        {"CR CR LF", "a\r\r\nb", 3},
        {"empty lines", "\r\n\r\n\n\r", 4},
        {"trailing line without a break", "a\r\nlast\\x", 2},
        {"only a break", "\n", 1},
        {"separators at both ends and doubled", "\\a\\\\b\\\r\n,a,,b,", 2},
        {"quoted with doubled quotes", "\"a\"\"b\\c\"\\d\r\n\"x,\"\"\",y", 2},
        {"quoted without doubled quotes", "\"a\\b\"\\c\\\"\"", 1},
        {"unterminated quote", "x\\\"ab\"\"c", 1},
        {"quote at the end", "x\\\"", 1},
        {"backslash trail bytes", kanji + "\\" + kanji + "\r\n\"" + kanji + "\"\\", 2},
        {"invalid bytes", QByteArray("\x81\\\xFF\\a\x80\xA0\r\n\x81\r\n\xFC"), 3},
        {"lead byte at the end", QByteArray("ok\\\x83"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = Cp932::Decode(c.bytes);
        const QStringList lines = RecordLine::SplitLines(text);
        const QList<QStringView> views = RecordLine::SplitLineViews(text);
        ASSERT_EQ(views.size(), c.lines);
        EXPECT_EQ(Copies(views), lines);
        for (qsizetype i = 0; i < views.size(); ++i) {
            for (const QChar separator : {QChar(u'\\'), QChar(u',')})
                EXPECT_EQ(FieldCopies(views[i], separator), RecordLine::Split(lines[i], separator))
                    << i << " " << char(separator.unicode());
        }
    }
}

// The text at the line cap: as many views as copies, each the same.
TEST(ReplyViews, LinesAtTheLineLimitAreThoseOfTheCopies) {
    QString text;
    for (qsizetype i = 0; i + 1 < TInetAccess::kLineLimit; ++i)
        text += i % 3 == 0   ? QStringLiteral("x\r\n")
                : i % 3 == 1 ? QStringLiteral("\r")
                             : QStringLiteral("yz\n");
    text += QStringLiteral("last");
    const QStringList lines = RecordLine::SplitLines(text);
    const QList<QStringView> views = RecordLine::SplitLineViews(text);
    ASSERT_EQ(views.size(), TInetAccess::kLineLimit);
    EXPECT_EQ(Copies(views), lines);
}

// The decoding as iconv gives it, one U+FFFD for each byte it refuses and then on after it:
// what Cp932::Decode must give, however it decodes.
QString IconvDecode(iconv_t cd, const QByteArray& bytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    QString text;
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        char16_t buffer[64];
        char* out = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        text.append(reinterpret_cast<const QChar*>(buffer),
                    static_cast<qsizetype>((sizeof buffer - outLeft) / 2));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            text.append(QChar(0xFFFD));
            ++in;
            --inLeft;
        }
    }
    return text;
}

TEST(ReplyViews, DecodingIsIconvsForEveryByteAndPair) {
    const iconv_t cd = iconv_open("UTF-16LE", "CP932");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Every byte and every pair, alone, before an ASCII byte and before a lead byte; and a
    // pair at the end behind a non-ASCII character, so that the whole text is not plain ASCII.
    int differences = 0;
    for (int b = 0; b < 256; ++b) {
        for (int t = -1; t < 256; ++t) {
            QByteArray bytes(1, static_cast<char>(b));
            if (t >= 0)
                bytes += static_cast<char>(t);
            for (const QByteArray& text : {bytes, bytes + "a\\", bytes + "\x83", "\xFF" + bytes}) {
                if (Cp932::Decode(text) != IconvDecode(cd, text) && ++differences <= 5)
                    ADD_FAILURE() << "bytes " << text.toHex().constData();
            }
        }
    }
    // Runs of bytes biased to lead bytes, trail bytes that are separators, and invalid ones.
    std::mt19937 random(932);
    const QByteArray alphabet(
        "\x81\x83\x95\x9F\xE0\xEA\xFC\xFD\xFF\x80\xA0\xA6\xDF\x40\x5C\x7E\x7F\r\n,ab");
    for (int i = 0; i < 20000; ++i) {
        QByteArray text;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k)
            text += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        if (Cp932::Decode(text) != IconvDecode(cd, text) && ++differences <= 5)
            ADD_FAILURE() << "bytes " << text.toHex().constData();
    }
    EXPECT_EQ(differences, 0);
    iconv_close(cd);
}

} // namespace
