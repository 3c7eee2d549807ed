#include "common/Cp932.h"
#include "common/InetAccess.h"
#include "support/RefServer.h"

#include <gtest/gtest.h>

namespace {

class FetchLinesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new RefServer(RefServer::Data::Empty); }
    static void TearDownTestSuite() { delete server; }
    static QString Raw(const char* name, const QByteArray& body) {
        server->WriteBytes(QStringLiteral("raw/") + name, body);
        return server->BaseUrl() + "/fault/raw/" + name;
    }
    static RefServer* server;
};
RefServer* FetchLinesTest::server = nullptr;

TEST_F(FetchLinesTest, SplitsTheReplyAsGiven) {
    QByteArray longBody;
    QStringList longLines;
    for (int i = 0; i < 300; ++i) {
        longLines.append(QStringLiteral("line %1 表ソ").arg(i));
        longBody += Cp932::Encode(longLines.last()) + "\r\n";
    }
    struct Case {
        const char* name;
        QByteArray body;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"no final break", "YES", {"YES"}},
        {"two CR LF lines", "a\r\nb\r\n", {"a", "b"}},
        {"LF only", "a\nb\n", {"a", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"empty lines kept", "\r\nYES\r\n\r\nx", {"", "YES", "", "x"}},
        {"NUL bytes dropped", QByteArray("Y\0ES\r\nn\0o", 9), {"YES", "no"}},
        {"CP932 decoded", QByteArray("\x95\x5C\x8E\xA6\\1"), {QString::fromUtf8("表示\\1")}},
        {"over 1 KiB in order", longBody, longLines},
        {"empty body", "", {}},
    };
    for (const Case& c : cases) {
        QStringList lines{"stale"};
        EXPECT_TRUE(TInetAccess().FetchLines(Raw("body.txt", c.body), lines)) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(FetchLinesTest, NamesTheToolAndAsksPastEveryCache) {
    QStringList lines;
    ASSERT_TRUE(TInetAccess().FetchLines(Raw("agent.txt", "x"), lines));
    EXPECT_EQ(server->LogLines("requests.log").last(), "/fault/raw/agent.txt,QXUpdateTool Agent,no-cache");
}

TEST_F(FetchLinesTest, ErrorPageCountsAsAnswered) {
    QStringList lines;
    EXPECT_TRUE(TInetAccess().FetchLines(server->BaseUrl() + "/fault/404/missing", lines));
    EXPECT_FALSE(lines.isEmpty());
}

TEST_F(FetchLinesTest, UnreachableHostGivesFalseAndNoLines) {
    QStringList lines{"stale"};
    EXPECT_FALSE(TInetAccess().FetchLines(RefServer::ClosedPortUrl() + "/action.php", lines));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(FetchLinesTest, ReplyCutBeforeItsEndIsAFailure) {
    server->WriteBytes("packages/half.txt", QByteArray(4000, 'x'));
    QStringList lines{"stale"};
    EXPECT_FALSE(TInetAccess().FetchLines(server->BaseUrl() + "/fault/cut/half.txt", lines));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(FetchLinesTest, ReplyOfSeveralMegabytesArrivesWhole) {
    QByteArray body;
    const QByteArray line = Cp932::Encode(QString::fromUtf8("123\\表示\\ソフト\\")) + QByteArray(60, 'z') + "\r\n";
    const int count = 60000; // about 4.5 MB
    body.reserve(line.size() * count);
    for (int i = 0; i < count; ++i)
        body += line;
    QStringList lines;
    ASSERT_TRUE(TInetAccess().FetchLines(Raw("big.txt", body), lines));
    ASSERT_EQ(lines.size(), count);
    EXPECT_EQ(lines.last(), Cp932::Decode(line.chopped(2)));
}

} // namespace
