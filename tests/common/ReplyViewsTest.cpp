// Replies are cut into lines and fields as views into the decoded text; these must give exactly
// what the copying forms (SplitLines, Split) give, on every input that is hard to cut.

#include "common/Cp932.h"
#include "common/InetAccess.h"
#include "common/RecordLine.h"

#include <gtest/gtest.h>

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

} // namespace
