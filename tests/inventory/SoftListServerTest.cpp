/*
 * Runs TSoftList::RequestFromServer against a local RefServer and checks the verdict, the message
 * and the merged list. A reply starts with a line for the login verdict, followed by one product
 * per line; known ids are updated in place and new ones appended. The tests prepare account,
 * catalogue or raw reply files before the request that reads them. The last test also saves the
 * merged list and loads it again.
 */
#include "inventory/InventoryTestSupport.h"

#include "common/TextFile.h"
#include "inventory/SoftList.h"
#include "support/RefServer.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Messages are compared in full, including the line break, so a change of wording in the list must
// be repeated here.
const QString kNoConnection = QString::fromUtf8(
    "インターネットに接続できませんでした。\r\n接続を確認して再度実行してください。");
const QString kLoginRefused =
    QString::fromUtf8("認証が通りませんでした。Quorinにお問い合わせください。");
const QString kTooLarge =
    QString::fromUtf8("サーバーからの応答が大きすぎるため、受信を中止しました。");

// An entry as "SoftList.dat" would hold it: installed, updated, excluded from updating.
std::unique_ptr<TSoftElement> LocalEntry(int id) {
    auto e = std::make_unique<TSoftElement>();
    // One argument fills both places, so LocalEntry(12) has FSoftID 12 and also FLastHistoryNo 12.
    // That lets a test tell from the id alone whether the local fields survived. The line has all
    // 23 fields, twelve from the server and eleven local.
    e->ParseText(QString("%1,old title,1.0,,SOFTWARE/Old,0,100,0,0,,Old,0,PATH,True,/opt/old/,1,"
                         "True,True,True,False,%1,False,2011/06/01 09:30:05")
                     .arg(id));
    return e;
}

class SoftListServer : public ::testing::Test {
protected:
    // The raw reply file that the base address RawBase(name) answers with.
    QString RawBase(const QString& name, const QString& reply) const {
        // The file has to lie under the path that the request adds to its base address, hence the
        // long tail after the name.
        server.WriteCp932("raw/" + name + "/~zizudor/verup_access7/softlist.php3", reply);
        return server.BaseUrl() + "/fault/raw/" + name;
    }
    // The server's catalogue as the list should hold it after a merge into an empty list.
    QStringList SampleTitles() const {
        // Reads the catalogue through the same ParseText as the list, so this checks which entries
        // arrive and in what order, not the parsing of a line.
        ToTextFile file(server.DataDir() + "/softlist.csv", tmRead);
        QStringList titles;
        while (!file.Eof()) {
            TSoftElement e;
            e.ParseText(file.ReadLine());
            titles.append(e.FTitle);
        }
        return titles;
    }

    RefServer server;
    TSoftList list;
};

TEST_F(SoftListServer, AcceptedLoginMergesTheCatalogue) {
    // The second account has characters whose CP932 form contains the backslash byte, and a
    // password with characters that have a meaning in a form or URL. The login succeeds only if
    // both are encoded properly on the way.
    server.WriteCp932("accounts.csv",
                      QString::fromUtf8("qxuser,qxpass\r\nソ表ユーザー,p&w#d +%=\r\n"));
    struct Account {
        QString user;
        QString password;
    };
    for (const Account& a :
         {Account{"qxuser", "qxpass"}, Account{QString::fromUtf8("ソ表ユーザー"), "p&w#d +%="}}) {
        // A new list for each account; a shared one would already hold the products when the
        // second login runs.
        TSoftList fresh;
        ASSERT_TRUE(fresh.RequestFromServer(a.user, a.password, server.BaseUrl()))
            << a.user.toStdString();
        EXPECT_TRUE(fresh.Received());
        EXPECT_EQ(fresh.Message(), "");
        QStringList titles;
        for (int i = 0; i < fresh.Count(); ++i)
            titles.append(fresh.Items(i)->FTitle);
        EXPECT_EQ(titles, SampleTitles());
    }
    const QStringList sample = SampleTitles();
    // Guards the comparison above: without these two characters in the sample, it would not show
    // that titles with a backslash byte arrive whole.
    ASSERT_TRUE(sample.join("").contains(QString::fromUtf8("ソ")) &&
                sample.join("").contains(QString::fromUtf8("表")));

    // into a list read from the disk: the known entry keeps its local fields
    list.Add(LocalEntry(12));
    ASSERT_TRUE(list.RequestFromServer("qxuser", "qxpass", server.BaseUrl()));
    // The list started with entry 12, so an equal count means that it was updated and not added a
    // second time.
    ASSERT_EQ(list.Count(), sample.size());
    const TSoftElement& known = *list.Items(list.IndexOfID(12));
    EXPECT_EQ(known.FTitle, sample.first());
    EXPECT_EQ(known.FRegKey, "SOFTWARE\\Quorin\\Korven9\\");
    // The server's twelve fields are skipped, and the local rest must equal a fresh
    // LocalEntry(12).
    EXPECT_EQ(AllFields(known).mid(12), AllFields(*LocalEntry(12)).mid(12));
    const int partner = list.IndexOfID(40);
    ASSERT_GE(partner, 0);
    EXPECT_EQ(list.Items(partner)->FProductCode, "900");
    EXPECT_EQ(list.Items(partner)->FVersion, "2011");
}

// A failed request falls into one of two groups. Without a usable reply nothing is merged and the
// message tells of the connection or the size. With a readable reply but no "True" verdict, the
// login counts as refused, yet the products in it are merged. "True" without any product is
// refused as well.
TEST_F(SoftListServer, FailedRequestsSayWhy) {
    struct Case {
        const char* name;
        // A function, so that a row's reply file is written only when the row runs.
        std::function<QString()> base; // the update server's base address
        QString password;
        bool ok;
        QString message;
        QList<int> ids; // the list afterwards; it starts with entry 1
    };
    // Two complete lines of twelve fields, the least that the rows expect to be merged.
    const QString products = "12,A,1,,K,0,1,0,0,,E,0\r\n13,B,1,,K,0,1,0,0,,E,0\r\n";
    // In the last row only 13 survives: "12,A,1" has too few fields, the next line is empty, and
    // "x" is no id. It also shows that a lower-case "true" and a last line without a line end are
    // accepted.
    const std::vector<Case> cases = {
        {"wrong password: False alone",
         [&] { return server.BaseUrl(); },
         "wrong",
         false,
         kLoginRefused,
         {1}},
        {"server unreachable",
         [&] { return RefServer::ClosedPortUrl(); },
         "qxpass",
         false,
         kNoConnection,
         {1}},
        // An error page, an empty body or an error status is a failed request, whatever the
        // body holds: nothing is merged, the list counts as not received.
        {"error page",
         [&] { return server.BaseUrl() + "/fault/404"; },
         "qxpass",
         false,
         kNoConnection,
         {1}},
        {"empty 500",
         [&] { return server.BaseUrl() + "/fault/empty500"; },
         "qxpass",
         false,
         kNoConnection,
         {1}},
        {"error status with products in its body",
         [&] {
             // Called only to write the file; the address it returns is dropped, as the same file
             // is fetched with status 503.
             RawBase("status", "True\r\n" + products);
             return server.BaseUrl() + "/fault/rawstatus/503/status";
         },
         "qxpass",
         false,
         kNoConnection,
         {1}},
        {"reply that expands past the size limit",
         [&] { return server.BaseUrl() + "/fault/gzip/1073741824"; },
         "qxpass",
         false,
         kTooLarge,
         {1}},
        {"True alone",
         [&] { return RawBase("true", "True\r\n"); },
         "qxpass",
         false,
         kLoginRefused,
         {1}},
        {"False with products merges them",
         [&] { return RawBase("false", "False\r\n" + products); },
         "qxpass",
         false,
         kLoginRefused,
         {1, 12, 13}},
        {"no Boolean first",
         [&] { return RawBase("word", "Yes\r\n" + products); },
         "qxpass",
         false,
         kLoginRefused,
         {1, 12, 13}},
        {"empty reply", [&] { return RawBase("empty", ""); }, "qxpass", false, kNoConnection, {1}},
        {"lines that do not parse are passed over",
         [&] {
             return RawBase(
                 "bad", "true\r\n12,A,1\r\n\r\nx,A,1,,K,0,1,0,0,,E,0\r\n13,B,1,,K,0,1,0,0,,E,0");
         },
         "qxpass",
         true,
         "",
         {1, 13}},
    };
    for (const Case& c : cases) {
        // Hides the fixture's list, so products merged in one row don't reach the next.
        TSoftList list;
        list.Add(LocalEntry(1));
        EXPECT_EQ(list.RequestFromServer("qxuser", c.password, c.base()), c.ok) << c.name;
        EXPECT_EQ(list.Message(), c.message) << c.name;
        EXPECT_EQ(list.Received(), c.ok) << c.name;
        // Only a verdict "True" with products judges the account.
        EXPECT_EQ(list.LoginAccepted(), c.ok) << c.name;
        QList<int> ids;
        for (int i = 0; i < list.Count(); ++i)
            ids.append(list.Items(i)->FSoftID);
        EXPECT_EQ(ids, c.ids) << c.name;
        // Entry 1 is in none of the replies and must stay first and unchanged, whatever happened.
        EXPECT_EQ(AllFields(*list.Items(0)), AllFields(*LocalEntry(1))) << c.name;
    }
}

// Received remembers an earlier success and is not taken back by a refused login, whereas the
// message belongs to the latest request and is emptied by a success.
TEST_F(SoftListServer, ReceivedStaysAndMessageClears) {
    ASSERT_TRUE(list.RequestFromServer("qxuser", "qxpass", server.BaseUrl()));
    EXPECT_FALSE(list.RequestFromServer("qxuser", "wrong", server.BaseUrl()));
    EXPECT_TRUE(list.Received());
    EXPECT_EQ(list.Message(), kLoginRefused);
    EXPECT_TRUE(list.RequestFromServer("qxuser", "qxpass", server.BaseUrl()));
    EXPECT_EQ(list.Message(), "");
}

// A catalogue of 10,000 products merged into a list of 3,334 known ones and one the server no
// longer sends; every seventh product comes without a key.
TEST_F(SoftListServer, LargeCatalogueMergesEveryLine) {
    constexpr int kProducts = 10000;
    const QString hyo = QString::fromUtf8("表");
    QString catalogue;
    for (int id = kProducts; id >= 1; --id) // newest first, so new entries arrive out of id order
        catalogue += QString("%1,%2%1,%1.0,,%3,0,100,0,0,,Exe%1,0\r\n")
                         .arg(QString::number(id), hyo,
                              id % 7 == 0 ? QString() : QString("SOFTWARE/Quorin/P%1").arg(id));
    server.WriteCp932("softlist.csv", catalogue);
    // Ids 1, 4, 7 up to 10000, that is every id with (id - 1) % 3 == 0. The conditions below rely
    // on this step.
    for (int id = 1; id <= kProducts; id += 3)
        list.Add(LocalEntry(id));
    list.Add(LocalEntry(20000));
    const int known = list.Count();

    ASSERT_TRUE(list.RequestFromServer("qxuser", "qxpass", server.BaseUrl()));

    // Counts the products that are neither known nor without a key: 10000 - 3334 - 1428 + 476 =
    // 5714, where 476 ids are both. The list then has 3335 + 5714 = 9049 entries.
    int added = 0;
    for (int id = kProducts; id >= 1; --id)
        if ((id - 1) % 3 != 0 && id % 7 != 0)
            ++added;
    ASSERT_EQ(list.Count(), known + added);
    // The entry the server no longer sends is kept at its place, and new ones come after it.
    EXPECT_EQ(list.Items(known - 1)->FSoftID, 20000);
    int expectedNew = kProducts + 1;
    for (int i = 0; i < list.Count(); ++i) {
        const TSoftElement& e = *list.Items(i);
        // A product without a key is passed over even if its id is known: entry 7 keeps "old
        // title".
        const bool sent = e.FSoftID <= kProducts && e.FSoftID % 7 != 0;
        if (i < known) {
            EXPECT_EQ(e.FTitle, sent ? hyo + QString::number(e.FSoftID) : "old title") << e.FSoftID;
            EXPECT_EQ(e.FLastHistoryNo, e.FSoftID) << e.FSoftID; // local field kept
        } else {
            // Steps down to the next id that should have been added. From 10001 it skips 10000,
            // which is known, and stops at 9999; after 9998 it skips 9997 (known) and 9996 (no
            // key) and stops at 9995.
            do
                --expectedNew;
            while ((expectedNew - 1) % 3 == 0 || expectedNew % 7 == 0);
            ASSERT_EQ(e.FSoftID, expectedNew) << "new entries follow the reply's order";
            EXPECT_EQ(e.FRegKey, QString("SOFTWARE\\Quorin\\P%1\\").arg(e.FSoftID));
            EXPECT_EQ(e.FLastHistoryNo, 0);
        }
        // Lookup by id must agree with the position for every entry, although the ids are not in
        // order.
        EXPECT_EQ(list.IndexOfID(e.FSoftID), i);
    }

    QTemporaryDir dir;
    // SaveToFile and LoadFromFile take the folder, not a file name. Comparing ToText entry by
    // entry covers the order as well as the contents.
    ASSERT_TRUE(list.SaveToFile(dir.path()));
    TSoftList back;
    ASSERT_TRUE(back.LoadFromFile(dir.path()));
    ASSERT_EQ(back.Count(), list.Count());
    for (int i = 0; i < list.Count(); ++i)
        ASSERT_EQ(back.Items(i)->ToText(), list.Items(i)->ToText()) << i;
}

} // namespace
