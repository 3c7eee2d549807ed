#include "update/FileListReply.h"

#include "common/Convert.h"
#include "common/RecordLine.h"
#include "update/FileList.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString Line(int id, const QString& applied = QStringLiteral("False"),
             const QString& title = QStringLiteral("t"),
             const QString& group = QStringLiteral("12"),
             const QString& order = QStringLiteral("10"),
             const QString& date = QStringLiteral("2011/06/01")) {
    return QStringLiteral("%1\\%2\\12\\c\\%3\\d<br>\\%4\\p.zip\\1\\%5\\1899/12/30 00:00:00\\"
                          "2011/06/01 09:00:00\\%6")
        .arg(QString::number(id), date, group, title, applied, order);
}

std::vector<int> IDs(const TFileList& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.push_back(list.Items(i)->FID);
    return ids;
}

// A line that cannot be read ends the reading with an error naming the line (the verdict being
// line 1) and the fault; the entries before it stay, nothing after it is read.
TEST(FileListReply, UnreadableLineEndsTheReadingNamingIt) {
    struct Case {
        const char* name;
        QString bad;
        QString fault;
    };
    const Case cases[] = {
        {"non-Boolean applied", Line(3, "maybe"), U("'maybe' は正しいブール値ではありません")},
        // The backslash shifts the fields: the package name becomes the size (0), "1" the
        // applied field, "False" the date of application.
        {"backslash in a title", Line(3, "False", "a\\b"), U("'False' は正しい日付ではありません")},
        {"non-number group", Line(3, "False", "t", "g"), U("'g' は正しい整数値ではありません")},
        {"non-number apply order", Line(3, "False", "t", "12", "x"),
         U("'x' は正しい整数値ではありません")},
        {"impossible date", Line(3, "False", "t", "12", "10", "2011/02/30"),
         U("'2011/02/30' は正しい日付ではありません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reply =
            QStringList{"True", Line(1), "short\\line", Line(2), c.bad, Line(4)}.join(
                QStringLiteral("\r\n"));
        TFileList list;
        try {
            FileListReply::ReadEntries(RecordLine::SplitLineViews(reply), list);
            ADD_FAILURE() << "no EConvertError";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      U("サーバーから受け取ったアップデート一覧の5行目を読み取れません。\r\n") +
                          c.fault);
        }
        EXPECT_EQ(IDs(list), (std::vector<int>{1, 2}));
    }
}

// A bad field of a megabyte is not copied whole into the message a box or a terminal shows.
TEST(FileListReply, LongFaultIsCut) {
    const QString reply = QStringLiteral("True\r\n") + Line(1, QString(1'000'000, u'x'));
    TFileList list;
    try {
        FileListReply::ReadEntries(RecordLine::SplitLineViews(reply), list);
        ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
        EXPECT_LT(e.Message().size(), 300);
        EXPECT_TRUE(e.Message().endsWith(U("…"))) << e.Message().toStdString();
    }
}

} // namespace
