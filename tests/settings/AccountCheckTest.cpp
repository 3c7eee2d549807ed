/*
 * Runs CheckAccount of TUTSetting against a RefServer and checks the outcomes it can report:
 * accepted, refused or unreachable. One server serves the whole suite; a test changes its answers
 * by writing files into its data and points a setting at it through Servers.AccountServer. Account
 * builds the setting for a check, and ReplyServer supplies an exact reply where the bytes matter.
 * The last test also keeps one setting through several checks, to see what each of them leaves
 * behind.
 */
#include "settings/UTSetting.h"
#include "support/RefServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AccountCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new RefServer(RefServer::Data::Sample); }
    static void TearDownTestSuite() { delete server; }

    TUTSetting Account(const QString& id, const QString& pw, const QString& base) {
        TUTSetting s;
        s.UserID = id;
        s.UserPW = pw;
        s.Servers.AccountServer = base;
        s.LoginOK = true; // every check must set it afresh
        return s;
    }
    // The account server's first line, served from the data folder.
    QString ReplyServer(const QByteArray& firstLines) {
        // Each call overwrites the same file, so a reply must be fetched before the next one is
        // written. A table built up front can therefore hold only one such reply.
        server->WriteBytes("raw/account/action.php", firstLines);
        return server->BaseUrl() + "/fault/raw/account";
    }
    static RefServer* server;
};
RefServer* AccountCheckTest::server = nullptr;

TEST_F(AccountCheckTest, KnownAccountIsAcceptedOthersAreNot) {
    struct Case {
        QString id, pw;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"qxuser", "qxpass", true},  {"quorin01", "Kx9-pw!2", true}, {"qxuser", "wrong", false},
        {"nobody", "qxpass", false}, {"qxuser", "", false},          {"", "qxpass", false},
    };
    for (const Case& c : cases) {
        TUTSetting s = Account(c.id, c.pw, server->BaseUrl());
        EXPECT_EQ(s.CheckAccount(), c.ok) << c.id.toStdString() << "/" << c.pw.toStdString();
        // Account starts every case with LoginOK true, so a refusal that merely left the flag
        // alone would fail here.
        EXPECT_EQ(s.LoginOK, c.ok);
    }
}

TEST_F(AccountCheckTest, PasswordWithQueryCharactersReachesTheServerIntact) {
    server->WriteCp932(
        "accounts.csv",
        QString::fromUtf8("qxuser,qxpass\r\nspecial,a&b#c+d%e f\r\nユーザー,表ソ\r\n"));
    // Unescaped in a query, "&" would end the value and the server would see only "a". The next
    // check shows that "a" alone is refused, so this one cannot pass on a cut password.
    EXPECT_TRUE(Account("special", "a&b#c+d%e f", server->BaseUrl()).CheckAccount());
    EXPECT_FALSE(Account("special", "a", server->BaseUrl()).CheckAccount());
    // In CP932 both 表 (95 5C) and ソ (83 5C) end in the byte of a backslash, which breaks code that
    // treats the text as single bytes.
    EXPECT_TRUE(Account(QString::fromUtf8("ユーザー"), QString::fromUtf8("表ソ"), server->BaseUrl())
                    .CheckAccount());
}

TEST_F(AccountCheckTest, OnlyTheFirstFieldOfTheFirstLineCounts) {
    // The first field is compared whole and in upper case, after leading blanks and quotes are
    // taken off. An empty first line counts as the answer and is not skipped.
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {"YES", true},
        {"YES,2011/06/01,x\r\n", true},
        {"yes\r\n", false},
        {" YES\r\n", true},
        {"NO\r\nYES\r\n", false},
        {"\r\nYES\r\n", false},
        {"YESNO", false},
        {"", false},
        {"\"YES\",1", true},
    };
    for (const auto& [reply, ok] : cases)
        EXPECT_EQ(Account("u", "p", ReplyServer(reply)).CheckAccount(), ok) << reply.toStdString();
}

// A request that could not be made judges nothing: the verdict of the last answer stays and
// the caller gets the connection text. Any answer, an error page too, judges the account.
TEST_F(AccountCheckTest, UnreachableServerKeepsTheVerdictAnAnswerSetsIt) {
    const QString noConnection = QStringLiteral(
        "インターネットに接続できませんでした。\r\n接続を確認して再度実行してください。");
    struct TCase {
        const char* Name;
        QString Base;
        TAccountCheck Check;
        const char* MessageStart; // nullptr: no message
    };
    const TCase cases[] = {
        {"closed port", RefServer::ClosedPortUrl(), acUnreachable,
         "インターネットに接続できませんでした。"},
        // A reply that expands to a gigabyte is refused, not held in memory.
        {"gzip bomb", server->BaseUrl() + "/fault/gzip/1073741824", acUnreachable,
         "サーバーからの応答が大きすぎる"},
        {"error page", server->BaseUrl() + "/fault/404", acRefused, nullptr},
        {"empty reply", ReplyServer(""), acRefused, nullptr},
    };
    for (const TCase& c : cases) {
        for (bool before : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (before ? " after a login" : " without one"));
            TUTSetting s = Account("qxuser", "qxpass", c.Base);
            s.LoginOK = before;
            EXPECT_FALSE(s.CheckAccount());
            EXPECT_EQ(s.AccountCheck, c.Check);
            // Only an unreachable server leaves the flag as it was. Starting from true, the closed
            // port keeps true while the error page turns it to false.
            EXPECT_EQ(s.LoginOK, c.Check == acUnreachable && before);
            EXPECT_EQ(s.AccountUnknown(), c.Check == acUnreachable);
            if (c.MessageStart)
                EXPECT_TRUE(s.AccountMessage.startsWith(QString::fromUtf8(c.MessageStart)))
                    << s.AccountMessage.toStdString();
            else
                EXPECT_EQ(s.AccountMessage, QString());
        }
    }
    TUTSetting s = Account("qxuser", "qxpass", RefServer::ClosedPortUrl());
    s.LoginOK = false;
    EXPECT_FALSE(s.CheckAccount());
    EXPECT_EQ(s.AccountMessage, noConnection);
    // The server is back: its answer counts, either way.
    s.Servers.AccountServer = server->BaseUrl();
    // The same object goes from unreachable to accepted to refused, so each answer must replace
    // the verdict and clear the message of the one before.
    EXPECT_TRUE(s.CheckAccount());
    EXPECT_EQ(s.AccountCheck, acAccepted);
    EXPECT_EQ(s.AccountMessage, QString());
    s.UserPW = "wrong";
    EXPECT_FALSE(s.CheckAccount());
    EXPECT_EQ(s.AccountCheck, acRefused);
    EXPECT_FALSE(s.LoginOK);
    // An incomplete account is refused without a request.
    s.UserPW.clear();
    // The closed port is the proof: had a request been tried, the result would be acUnreachable
    // instead of acRefused.
    s.Servers.AccountServer = RefServer::ClosedPortUrl();
    EXPECT_FALSE(s.CheckAccount());
    EXPECT_EQ(s.AccountCheck, acRefused);
}

} // namespace
