#include "common/InetAccess.h"
#include "common/Cp932.h"
#include "common/RecordLine.h"
#include "support/ConnectionTrap.h"
#include "support/RefServer.h"

#include <QTemporaryDir>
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
    EXPECT_EQ(server->LogLines("requests.log").last(),
              "/fault/raw/agent.txt,QXUpdateTool Agent,no-cache");
}

// Any answer of the server is a fetched reply, an error page too; its status (after redirects)
// tells a 2xx reply from the rest, and a later fetch that gets no answer leaves none behind.
TEST_F(FetchLinesTest, ErrorPageCountsAsAnsweredWithItsStatus) {
    Raw("status.txt", "True\r\n");
    struct Case {
        const char* name;
        QString url;
        bool fetched;
        long status;
        QString first; // the reply's first line, "" for none
    };
    const Case cases[] = {
        {"200", Raw("ok.txt", "YES"), true, 200, "YES"},
        {"404 page", server->BaseUrl() + "/fault/404/missing", true, 404, "<!DOCTYPE html>"},
        {"empty 500", server->BaseUrl() + "/fault/empty500/x", true, 500, ""},
        {"503 with a reply's body", server->BaseUrl() + "/fault/rawstatus/503/status.txt", true,
         503, "True"},
        {"redirect to a 200", server->BaseUrl() + "/fault/redirect/" + Raw("ok.txt", "YES"), true,
         200, "YES"},
        {"unreachable", RefServer::ClosedPortUrl() + "/action.php", false, 0, ""},
    };
    TInetAccess inet; // one object for all: nothing of a fetch stays for the next
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        EXPECT_EQ(inet.FetchLines(c.url, lines), c.fetched);
        EXPECT_EQ(inet.HttpStatus(), c.status);
        EXPECT_EQ(inet.AnsweredOK(), c.status >= 200 && c.status < 300);
        EXPECT_EQ(lines.value(0), c.first);
    }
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
    const QByteArray line =
        Cp932::Encode(QString::fromUtf8("123\\表示\\ソフト\\")) + QByteArray(60, 'z') + "\r\n";
    const int count = 60000; // about 4.5 MB
    body.reserve(line.size() * count);
    for (int i = 0; i < count; ++i)
        body += line;
    QStringList lines;
    ASSERT_TRUE(TInetAccess().FetchLines(Raw("big.txt", body), lines));
    ASSERT_EQ(lines.size(), count);
    EXPECT_EQ(lines.last(), Cp932::Decode(line.chopped(2)));
}

const QString kTooLarge =
    QString::fromUtf8("サーバーからの応答が大きすぎるため、受信を中止しました。");
const QString kOwnText = QStringLiteral("caller's own text");

// The limit holds after decoding: a compressed reply of a few kilobytes that expands to a
// gigabyte must fail cleanly, not take the memory of the process.
TEST_F(FetchLinesTest, RepliesPastTheSizeLimitAreRefused) {
    constexpr qsizetype kLimit = TInetAccess::kReplyLimit;
    struct Case {
        const char* name;
        QString url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"compressed, exactly the limit",
         server->BaseUrl() + "/fault/gzip/" + QString::number(kLimit), true},
        {"compressed, one byte more",
         server->BaseUrl() + "/fault/gzip/" + QString::number(kLimit + 1), false},
        {"compressed to 1 MB, 1 GiB decoded", server->BaseUrl() + "/fault/gzip/1073741824", false},
        {"plain, one byte more", Raw("over.txt", QByteArray(kLimit + 1, 'x')), false},
    };
    for (const Case& c : cases) {
        TInetAccess inet;
        QStringList lines{"stale"};
        EXPECT_EQ(inet.FetchLines(c.url, lines), c.accepted) << c.name;
        if (c.accepted) {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_EQ(lines[0], QString(kLimit, u'x')) << c.name;
            EXPECT_EQ(inet.FailureMessage(kOwnText), kOwnText) << c.name;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.name;
            EXPECT_EQ(inet.FailureMessage(kOwnText), kTooLarge) << c.name;
        }
    }
    // The reason belongs to the last request only.
    TInetAccess inet;
    QStringList lines;
    EXPECT_FALSE(inet.FetchLines(server->BaseUrl() + "/fault/gzip/1073741824", lines));
    EXPECT_FALSE(inet.FetchLines(RefServer::ClosedPortUrl() + "/x", lines));
    EXPECT_EQ(inet.FailureMessage(kOwnText), kOwnText);
}

// Short lines cost far more memory than their bytes, so the number of lines is held too; a
// line is counted as the reply is split (CR LF once, NUL bytes dropped).
TEST_F(FetchLinesTest, RepliesPastTheLineLimitAreRefused) {
    constexpr qsizetype kLines = TInetAccess::kLineLimit;
    const auto repeat = [](const QByteArray& line, qsizetype count) {
        QByteArray body;
        body.reserve(line.size() * count + 1);
        for (qsizetype i = 0; i < count; ++i)
            body += line;
        return body;
    };
    // Both limits at once: the longest lines that still fit kLines into kReplyLimit bytes.
    const QByteArray fullLine =
        QByteArray(TInetAccess::kReplyLimit / kLines - 2, 'y') + QByteArrayLiteral("\r\n");
    struct Case {
        const char* name;
        QByteArray body;
        qsizetype lines; // -1: refused
    };
    const std::vector<Case> cases = {
        {"exactly the limit, LF", repeat("x\n", kLines), kLines},
        {"exactly the limit, CR LF", repeat("x\r\n", kLines), kLines},
        {"exactly the limit, NUL inside CR LF", repeat(QByteArray("x\r\0\n", 4), kLines), kLines},
        {"exactly the limit, the last without a break", repeat("x\n", kLines - 1) + "x", kLines},
        {"exactly the limit, empty lines", repeat("\r", kLines), kLines},
        {"exactly the limit of lines, just under the size limit", repeat(fullLine, kLines), kLines},
        {"one line more, without a break", repeat("x\n", kLines) + "x", -1},
        {"one line more, CR LF", repeat("x\r\n", kLines + 1), -1},
        {"one line more, an empty one", repeat("x\n", kLines) + "\r", -1},
        {"10 MB of one-character lines", repeat("x\n", 5'000'000), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.body.size(), TInetAccess::kReplyLimit);
        TInetAccess inet;
        QStringList lines{"stale"};
        const bool fetched = inet.FetchLines(Raw("lines.txt", c.body), lines);
        if (c.lines >= 0) {
            EXPECT_TRUE(fetched);
            ASSERT_EQ(lines.size(), c.lines);
            EXPECT_EQ(lines.last(), c.body.endsWith('\r')      ? QString()
                                    : c.body.endsWith("y\r\n") ? QString(fullLine.chopped(2))
                                                               : QStringLiteral("x"));
            EXPECT_EQ(inet.FailureMessage(kOwnText), kOwnText);
        } else {
            EXPECT_FALSE(fetched);
            EXPECT_TRUE(lines.isEmpty());
            EXPECT_EQ(inet.FailureMessage(kOwnText), kTooLarge);
        }
    }
}

// FetchText hands back the whole decoded reply that FetchLines cuts: its line views are the
// same lines, and it refuses what FetchLines refuses, with the same message.
TEST_F(FetchLinesTest, FetchTextIsTheReplyFetchLinesCuts) {
    const auto repeat = [](const QByteArray& line, qsizetype count) {
        QByteArray body;
        for (qsizetype i = 0; i < count; ++i)
            body += line;
        return body;
    };
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", ""},
        {"CR LF, lone CR and LF, empty lines, no final break", "a\r\n\r\rb\n\nc\r\r\nlast"},
        {"NUL bytes, also inside CR LF", QByteArray("Y\0ES\r\0\nn\0o\0", 11)},
        {"invalid and double-byte bytes", QByteArray("\x95\x5C\\\x81\r\n\xFF\xA0\x83")},
        {"exactly the line limit", repeat("x\r\n", TInetAccess::kLineLimit)},
        {"one line past the limit", repeat("x\n", TInetAccess::kLineLimit) + "x"},
        {"past the size limit", QByteArray(TInetAccess::kReplyLimit + 1, 'x')},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        const QString url = Raw("text.txt", body);
        TInetAccess byLines, byText;
        QStringList lines{"stale"};
        QString text = QStringLiteral("stale");
        const bool fetchedLines = byLines.FetchLines(url, lines);
        const bool fetchedText = byText.FetchText(url, text);
        EXPECT_EQ(fetchedText, fetchedLines);
        if (!fetchedText) {
            EXPECT_TRUE(text.isEmpty());
        }
        QStringList viewLines;
        for (const QStringView line : RecordLine::SplitLineViews(text))
            viewLines.append(line.toString());
        EXPECT_EQ(viewLines, lines);
        EXPECT_EQ(byText.FailureMessage(kOwnText), byLines.FailureMessage(kOwnText));
    }
}

// Only http and https, for the address itself and for every redirect: other schemes are refused
// before any connection is made, and a file is never read.
TEST_F(FetchLinesTest, OnlyHttpAndHttpsAreFollowed) {
    QTemporaryDir dir;
    QFile local(dir.filePath("local.txt"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("YES\r\n");
    local.close();
    const QString localUrl = "file://" + local.fileName();
    const QString redirect = server->BaseUrl() + "/fault/redirect/";
    server->WriteBytes("raw/target.txt", "YES\r\n");

    TConnectionTrap trap;
    struct Case {
        QString url;
        bool accepted;
    };
    std::vector<Case> cases = {
        {localUrl, false},
        {redirect + localUrl, false},
        {redirect + server->BaseUrl() + "/fault/raw/target.txt", true},
    };
    for (const char* scheme : {"ftp", "ftps", "dict", "gopher", "telnet", "imap", "pop3", "smtp",
                               "ldap", "mqtt", "rtsp", "smb", "scp", "sftp"}) {
        cases.push_back({trap.Url(scheme) + "x", false});
        cases.push_back({redirect + trap.Url(scheme) + "x", false});
    }
    for (const Case& c : cases) {
        QStringList lines{"stale"};
        EXPECT_EQ(TInetAccess().FetchLines(c.url, lines), c.accepted) << c.url.toStdString();
        EXPECT_EQ(lines, c.accepted ? QStringList{"YES"} : QStringList()) << c.url.toStdString();
    }
    EXPECT_EQ(trap.Connections(), 0);
}

// The receive time-out counts from the last byte that came, and the deadline bounds the whole
// request. Short values stand in for the real 60 and 120 seconds.
TEST_F(FetchLinesTest, SilentOrTricklingServersAreGivenUp) {
    QByteArray body;
    for (int i = 0; i < 2000; ++i)
        body += "line " + QByteArray::number(i) + "\r\n";
    server->WriteBytes("packages/reply.txt", body);
    server->WriteBytes("packages/short.txt", "YES\r\n");
    struct Case {
        const char* name;
        QString path;
        long receiveTimeout;
        long deadline;
        bool accepted;
    };
    const std::vector<Case> cases = {
        // A burst and then silence: an average over the last seconds would still look busy.
        {"stall after a burst", "/fault/stall/4/reply.txt", 1, 30, false},
        {"stall shorter than the time-out", "/fault/stall/0.3/reply.txt", 2, 30, true},
        // A byte every 0.4 s never leaves a second without data, but would take 2 s.
        {"trickle past the deadline", "/fault/trickle/0.4/short.txt", 1, 1, false},
        {"trickle within the deadline", "/fault/trickle/0.4/short.txt", 1, 10, true},
    };
    for (const Case& c : cases) {
        TInetAccess inet;
        inet.ReceiveTimeout = c.receiveTimeout;
        inet.Deadline = c.deadline;
        QStringList lines{"stale"};
        EXPECT_EQ(inet.FetchLines(server->BaseUrl() + c.path, lines), c.accepted) << c.name;
        EXPECT_EQ(lines.size(), c.accepted ? (c.path.endsWith("short.txt") ? 1 : 2000) : 0)
            << c.name;
    }
}

} // namespace
