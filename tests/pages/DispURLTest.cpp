/*
 * Tests how one comma-separated line becomes a TDispURLElement and how TDispURLList sorts such
 * elements, fetches them from a server and keeps a bounded number. The parsing tests compare the
 * seven fields through a plain copy, after success and after refusal alike. The sorting tests hold
 * the list against a small exchange sort written out here, because equal orders must come out in
 * that sort's sequence, not in a stable one. The loading tests put a reply on a RefServer, point
 * the update address at it and check captions, error message and dropped count; the same reference
 * sort tells which pages must survive the bound.
 */
#include "pages/DispURL.h"
#include "common/Convert.h"
#include "common/ServerAddresses.h"
#include "support/RefServer.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

// The members stand in the column order of a page line, and the braced initialisers here rely on
// that order.
struct Fields {
    QString caption, url;
    bool autoLogin;
    QString userField, passwordField;
    int order;
    QString hint;
};

Fields Of(const TDispURLElement& e) {
    return {e.Caption(),       e.URL(),   e.AutoLogin(), e.UserField(),
            e.PasswordField(), e.Order(), e.Hint()};
}

// Caption and URL are compared as std::string, which gtest prints as readable text. EXPECT rather
// than ASSERT lets one bad line report all its wrong fields, each with the case name.
void ExpectFields(const Fields& actual, const Fields& expected, const char* name) {
    EXPECT_EQ(actual.caption.toStdString(), expected.caption.toStdString()) << name;
    EXPECT_EQ(actual.url.toStdString(), expected.url.toStdString()) << name;
    EXPECT_EQ(actual.autoLogin, expected.autoLogin) << name;
    EXPECT_EQ(actual.userField, expected.userField) << name;
    EXPECT_EQ(actual.passwordField, expected.passwordField) << name;
    EXPECT_EQ(actual.order, expected.order) << name;
    EXPECT_EQ(actual.hint, expected.hint) << name;
}

std::string S(const QString& text) {
    return text.toStdString();
}

// What an element reads before any line was accepted; a refused line must leave a new element like
// this.
const Fields kEmpty{"", "", false, "", "", 0, ""};

struct AcceptedLine {
    const char* name;
    QString line;
    Fields fields;
};

TEST(DispURLElement, ParseLineFillsTheSevenFields) {
    // Seven fields are the minimum and further ones are dropped, so a trailing comma does no harm.
    // In the quoted case the outer quotes fall away, the doubled quote becomes a single one and
    // the comma stays text, so the line still has seven fields and the caption reads Q, "A". User
    // and password field may be empty, and the order may be negative.
    const std::vector<AcceptedLine> cases = {
        {"numeric true",
         "News,http://h/n,1,uid,pw,2,Hint",
         {"News", "http://h/n", true, "uid", "pw", 2, "Hint"}},
        {"zero is false", "a,u,0,,,5,h", {"a", "u", false, "", "", 5, "h"}},
        {"any non-zero number is true", "a,u,-3,,,0,h", {"a", "u", true, "", "", 0, "h"}},
        {"words in any case", "a,u,tRUE,x,y,-7,h", {"a", "u", true, "x", "y", -7, "h"}},
        {"False word", "a,u,FALSE,x,y,1,h", {"a", "u", false, "x", "y", 1, "h"}},
        {"trailing comma gives an eighth field",
         "a,u,1,x,y,1,h,",
         {"a", "u", true, "x", "y", 1, "h"}},
        {"fields beyond the seventh ignored",
         "a,u,1,x,y,1,h,more,x",
         {"a", "u", true, "x", "y", 1, "h"}},
        {"blanks belong to the field",
         " a b ,u,1, x ,y,1, h",
         {" a b ", "u", true, " x ", "y", 1, " h"}},
        {"quoted caption keeps comma and doubled quote",
         R"("Q, ""A""",u,0,x,y,1,"h,i")",
         {R"(Q, "A")", "u", false, "x", "y", 1, "h,i"}},
        {"empty hint", "a,u,0,x,y,1,", {"a", "u", false, "x", "y", 1, ""}},
        {"japanese caption",
         QString::fromUtf8("ソフト表示,u,0,x,y,1,ヒント"),
         {QString::fromUtf8("ソフト表示"), "u", false, "x", "y", 1, QString::fromUtf8("ヒント")}},
    };
    for (const AcceptedLine& c : cases) {
        // A new element for each case, so that no value of an earlier line can satisfy the check.
        TDispURLElement e;
        EXPECT_TRUE(e.ParseLine(c.line)) << c.name;
        ExpectFields(Of(e), c.fields, c.name);
    }
}

// The two ways ParseLine refuses a line: it returns false when there are too few fields, and
// throws EConvertError when there are enough but the automatic login or the order cannot be
// converted.
enum class Outcome { Skipped, ConvertError };

struct RejectedLine {
    const char* name;
    QString line;
    Outcome outcome;
};

TEST(DispURLElement, RejectedLinesLeaveTheElementAsItWas) {
    // The field count is checked before any conversion: the line ending in "1,h" in quotes has six
    // fields, the last of which is no number, and still counts as skipped instead of throwing.
    // 2147483648 is one more than a signed 32-bit integer holds.
    const std::vector<RejectedLine> cases = {
        {"empty line", "", Outcome::Skipped},
        {"six fields", "a,u,1,x,y,1", Outcome::Skipped},
        {"quoted comma does not count as a separator", R"(a,u,1,x,y,"1,h")", Outcome::Skipped},
        {"word for the automatic login", "a,u,yes,x,y,1,h", Outcome::ConvertError},
        {"empty automatic login", "a,u,,x,y,1,h", Outcome::ConvertError},
        {"word for the order", "a,u,1,x,y,first,h", Outcome::ConvertError},
        {"empty order", "a,u,1,x,y,,h", Outcome::ConvertError},
        {"fraction for the order", "a,u,1,x,y,1.5,h", Outcome::ConvertError},
        {"order beyond 32 bits", "a,u,1,x,y,2147483648,h", Outcome::ConvertError},
    };
    // Each value differs from that of an empty element, so a refused line that cleared a field
    // would show.
    const QString previous = "Old,http://old,1,ou,op,9,oh";
    const Fields previousFields{"Old", "http://old", true, "ou", "op", 9, "oh"};
    for (const RejectedLine& c : cases) {
        // The pair covers both directions. A refused line with automatic login 1 would go
        // unnoticed in the filled element, which is already true, but not in the fresh one. With a
        // bad order the fields before it are readable, yet none of them may be stored.
        TDispURLElement fresh;
        TDispURLElement filled;
        ASSERT_TRUE(filled.ParseLine(previous));
        if (c.outcome == Outcome::Skipped) {
            EXPECT_FALSE(fresh.ParseLine(c.line)) << c.name;
            EXPECT_FALSE(filled.ParseLine(c.line)) << c.name;
        } else {
            EXPECT_THROW(fresh.ParseLine(c.line), EConvertError) << c.name;
            EXPECT_THROW(filled.ParseLine(c.line), EConvertError) << c.name;
        }
        ExpectFields(Of(fresh), kEmpty, c.name);
        ExpectFields(Of(filled), previousFields, c.name);
    }
}

struct SortCase {
    const char* name;
    std::vector<int> orders; // of the elements named A, B, C, ... in this order
    QString expected;        // names after the sort
};

TEST(DispURLList, SortByOrderIsTheExchangeSort) {
    // Equal orders are the point here. For 1, 1, 0 the first place is exchanged with the third,
    // giving 0, 1, 1 and C, B, A, where a stable sort would give C, A, B. For 1, 0, 0 the
    // exchanges are A with B and then A with C, so B and C keep their sequence.
    const std::vector<SortCase> cases = {
        {"empty", {}, ""},
        {"one", {4}, "A"},
        {"ascending result", {3, 1, 2}, "BCA"},
        {"equal keys swapped by an exchange", {1, 1, 0}, "CBA"},
        {"equal keys kept when not exchanged", {1, 0, 0}, "BCA"},
        {"negative and equal keys", {0, -1, 0, -1}, "BDCA"},
        {"already sorted", {1, 2, 2, 3}, "ABCD"},
    };
    for (const SortCase& c : cases) {
        TDispURLList list;
        for (size_t i = 0; i < c.orders.size(); ++i) {
            auto e = std::make_unique<TDispURLElement>();
            // The caption records the place in the input, so the captions read after the sort
            // spell out the permutation.
            const QString name(QChar(u'A' + static_cast<char16_t>(i)));
            ASSERT_TRUE(e->ParseLine(QString("%1,u,0,x,y,%2,h").arg(name).arg(c.orders[i])));
            list.Add(std::move(e));
        }
        list.SortByOrder();
        QString names;
        for (int i = 0; i < list.Count(); ++i)
            names += list.Items(i)->Caption();
        EXPECT_EQ(names.toStdString(), c.expected.toStdString()) << c.name;
    }
}

// The exchange sort as it stands in the page-list rules, on plain numbers: the reference for
// the list's own sort, which must give the same order also among equal orders.
void ExchangeSort(std::vector<int> orders, std::vector<int>& ids) {
    // The i + 1 on the left keeps an empty list out of the loop; size() - 1 would wrap round,
    // being unsigned. The orders come in as a copy because callers still need them unsorted, while
    // ids is changed in place and must be as long as the orders.
    for (size_t i = 0; i + 1 < orders.size(); ++i)
        for (size_t j = i + 1; j < orders.size(); ++j)
            if (orders[i] > orders[j]) {
                // Both vectors are exchanged together, so an id stays with its order. The strict
                // comparison above leaves equal orders alone; they change places only when a
                // different order is exchanged across them.
                std::swap(orders[i], orders[j]);
                std::swap(ids[i], ids[j]);
            }
}

TEST(DispURLList, SortByOrderGivesTheExchangeSortsOrderForRandomLists) {
    // The fixed seed repeats the same lists on each run with the same standard library, so a
    // reported round can be found again.
    std::mt19937 random(20261216);
    // Few distinct orders make long runs of equal ones, many make the exchanges' chains long.
    const struct {
        // Both order limits are inclusive and sizes are drawn from 0 to maxSize, so empty and
        // single-page lists turn up too. Large sizes get few rounds because the reference compares
        // every pair, about 3.1 million comparisons for 2500 pages.
        int maxSize, lowOrder, highOrder, rounds;
    } shapes[] = {{8, 0, 2, 3000},     {40, 0, 3, 2000}, {120, -5, 5, 800},
                  {200, 0, 1000, 300}, {2500, 0, 40, 4}, {2500, -2, 2, 4}};
    for (const auto& shape : shapes) {
        for (int round = 0; round < shape.rounds; ++round) {
            const int size = std::uniform_int_distribution<int>(0, shape.maxSize)(random);
            std::uniform_int_distribution<int> order(shape.lowOrder, shape.highOrder);
            std::vector<int> orders(static_cast<size_t>(size));
            // Now and then a list that runs downwards, the exchanges' worst case.
            const bool descending = round % 7 == 0;
            for (int& o : orders)
                o = order(random);
            if (descending)
                std::sort(orders.begin(), orders.end(), std::greater<int>());
            std::vector<int> ids(orders.size());
            std::iota(ids.begin(), ids.end(), 0);
            // From here ids holds the expected sequence of input positions, while orders is still
            // unsorted for building the list below.
            ExchangeSort(orders, ids);

            TDispURLList list;
            for (int i = 0; i < size; ++i) {
                auto e = std::make_unique<TDispURLElement>();
                ASSERT_TRUE(e->ParseLine(
                    QString("%1,u,0,x,y,%2,h").arg(i).arg(orders[static_cast<size_t>(i)])));
                list.Add(std::move(e));
            }
            list.SortByOrder();
            ASSERT_EQ(list.Count(), size);
            std::vector<int> sorted(static_cast<size_t>(size));
            for (int i = 0; i < size; ++i)
                sorted[static_cast<size_t>(i)] = list.Items(i)->Caption().toInt();
            // Comparing positions rather than orders is what catches a sort that is correct by key
            // but arranges equal keys differently. ASSERT stops at the first difference instead of
            // repeating it for thousands of rounds.
            ASSERT_EQ(sorted, ids) << "size " << size << ", orders " << shape.lowOrder << " to "
                                   << shape.highOrder << ", round " << round;
        }
    }
}

const QString kNoConnection = QString::fromUtf8("インターネットに接続できませんでした。\r\n"
                                                "ウィルス対策ソフトに止められていないか、または\r\n"
                                                "接続を確認して再度実行してください。");
// Only the beginning of the message; the value that could not be read follows it, so the tests use
// startsWith and look for the value separately.
const QString kUnreadableLine =
    QString::fromUtf8("情報ページの一覧に読み取れない行がありました。\r\n");

QString Captions(const TDispURLList& list) {
    QStringList captions;
    for (int i = 0; i < list.Count(); ++i)
        captions << list.Items(i)->Caption();
    return captions.join(u'|');
}

class DispURLServer : public ::testing::Test {
protected:
    // The list belongs to the caller, so a test can load into the same one repeatedly and see what
    // is left over from the load before.
    bool Load(TDispURLList& list) {
        TServerAddresses servers;
        servers.UpdateServer = server.BaseUrl();
        return list.LoadFromServer(servers);
    }

    RefServer server;
};

// No reply is written first, so this reads the page list the server starts out with. The expected
// address of the login page contains the server's own base address, which is known only at run
// time.
TEST_F(DispURLServer, LoadsTheSamplePagesSortedByOrder) {
    TDispURLList list;
    ASSERT_TRUE(Load(list));
    EXPECT_TRUE(list.ErrorMessage().isEmpty());
    EXPECT_EQ(S(Captions(list)), "お知らせ|ユーザーサイト|操作説明|リンク集");
    const TDispURLElement& login = *list.Items(1);
    ExpectFields(Of(login),
                 {QString::fromUtf8("ユーザーサイト"), server.BaseUrl() + "/login/", true, "uid",
                  "upw", 2, QString::fromUtf8("ユーザーサイトに自動でログインします")},
                 "automatic login page");
    EXPECT_FALSE(list.Items(0)->AutoLogin());
}

struct ReplyCase {
    const char* name;
    const char* reply; // UTF-8, written to the server's page list in code page 932
    bool ok;
    const char* captions; // in list order, "|" between them
    const char* badValue; // named in the message of a failed load
};

TEST_F(DispURLServer, RepliesAndTheirOutcome) {
    // Short lines are passed over, but one value that cannot be converted refuses the whole reply:
    // in the case with "ja" the good lines before and after it are not kept either, and the list
    // ends up empty.
    const std::vector<ReplyCase> cases = {
        {"empty reply", "", true, "", nullptr},
        {"orders 3, 1, 2", "c,u,0,,,3,h\r\na,u,0,,,1,h\r\nb,u,0,,,2,h\r\n", true, "a|b|c", nullptr},
        {"short and empty lines skipped", "a,u,0,,,2,h\r\nshort,u,0\r\n\r\nb,u,0,,,1,h,", true,
         "b|a", nullptr},
        {"quoted caption with a comma", "\"表示, ソフト\",u,1,x,y,1,h\n", true, "表示, ソフト",
         nullptr},
        {"word as automatic login after good lines", "a,u,0,,,1,h\r\nb,u,ja,,,2,h\r\nc,u,0,,,3,h",
         false, "", "'ja'"},
        {"word as order", "a,u,0,,,1,h\r\nb,u,0,,,zwei,h", false, "", "'zwei'"},
    };
    for (const ReplyCase& c : cases) {
        server.WriteCp932("dispbutton.csv", QString::fromUtf8(c.reply));
        TDispURLList list;
        EXPECT_EQ(Load(list), c.ok) << c.name;
        EXPECT_EQ(S(Captions(list)), c.captions) << c.name;
        // A null badValue stands for a load that succeeds, which must leave no message even though
        // some lines were skipped.
        if (c.badValue) {
            EXPECT_TRUE(list.ErrorMessage().startsWith(kUnreadableLine)) << c.name;
            EXPECT_TRUE(list.ErrorMessage().contains(c.badValue)) << c.name;
        } else {
            EXPECT_TRUE(list.ErrorMessage().isEmpty()) << c.name;
        }
    }
}

// A reply whose i-th page line is captioned i and has the i-th order; extra lines as given.
QString NumberedPages(const std::vector<int>& orders, const QString& extra = {}) {
    QString reply;
    for (size_t i = 0; i < orders.size(); ++i)
        reply += QString("%1,u,0,x,y,%2,h\r\n").arg(i).arg(orders[i]);
    // Each numbered line ends with its own line break, so the extra text starts on a new line.
    return reply + extra;
}

TEST_F(DispURLServer, KeepsTheFirstPagesByOrderUpToTheBound) {
    constexpr int kBound = TDispURLList::kMaxPages;
    std::vector<int> descending(kBound + 1);
    // Filled from the back: the last page gets order 0 and the first gets kBound. The first page
    // is therefore the one to drop, and a list cut before sorting would wrongly keep it and lose
    // the last.
    std::iota(descending.rbegin(), descending.rend(), 0);
    // Few orders, so that the bound falls among equal ones, which the exchange sort orders.
    std::vector<int> ties(3 * kBound);
    std::mt19937 random(31);
    for (int& o : ties)
        o = std::uniform_int_distribution<int>(0, 2)(random);
    // dropped counts complete pages beyond the bound: 3 * kBound pages leave 2 * kBound dropped,
    // whereas the short and empty lines in extra add nothing.
    const struct {
        const char* name;
        std::vector<int> orders;
        QString extra;
        int dropped;
    } cases[] = {
        {"exactly the bound", std::vector<int>(kBound, 7), {}, 0},
        {"one past the bound, the highest order first", descending, {}, 1},
        {"short lines are not counted", descending, "short,u,0\r\n\r\n", 1},
        {"the bound among equal orders", ties, {}, 2 * kBound},
    };
    for (const auto& c : cases) {
        server.WriteCp932("dispbutton.csv", NumberedPages(c.orders, c.extra));
        TDispURLList list;
        ASSERT_TRUE(Load(list)) << c.name;
        std::vector<int> ids(c.orders.size());
        std::iota(ids.begin(), ids.end(), 0);
        ExchangeSort(c.orders, ids);
        // The expectation is to sort everything first and cut afterwards. The minimum matters
        // because resize would otherwise pad a shorter list with zeros.
        ids.resize(std::min<size_t>(ids.size(), kBound));
        std::vector<int> kept;
        for (int i = 0; i < list.Count(); ++i)
            kept.push_back(list.Items(i)->Caption().toInt());
        EXPECT_EQ(kept, ids) << c.name;
        EXPECT_EQ(list.DroppedCount(), c.dropped) << c.name;
    }

    // A bad line past the bound still refuses the whole list, and a later load counts afresh.
    server.WriteCp932("dispbutton.csv", NumberedPages(descending, "z,u,0,,,zwei,h\r\n"));
    TDispURLList list;
    EXPECT_FALSE(Load(list));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.DroppedCount(), 0);
    EXPECT_TRUE(list.ErrorMessage().contains("'zwei'"));
    server.WriteCp932("dispbutton.csv", NumberedPages(descending));
    ASSERT_TRUE(Load(list));
    EXPECT_EQ(list.DroppedCount(), 1);
    // Page 0 has order 2 and page 1 has order 1, hence "1|0". The dropped count of 1 from the load
    // before must be back at 0.
    server.WriteCp932("dispbutton.csv", NumberedPages({2, 1}));
    ASSERT_TRUE(Load(list));
    EXPECT_EQ(S(Captions(list)), "1|0");
    EXPECT_EQ(list.DroppedCount(), 0);
}

TEST_F(DispURLServer, EachLoadStartsAfresh) {
    TDispURLList list;
    ASSERT_TRUE(Load(list));
    TServerAddresses unreachable;
    unreachable.UpdateServer = RefServer::ClosedPortUrl();
    // The list was filled just before, so a count of 0 proves that the failed load emptied it.
    EXPECT_FALSE(list.LoadFromServer(unreachable));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(S(list.ErrorMessage()), S(kNoConnection));

    TServerAddresses bomb;
    bomb.UpdateServer = server.BaseUrl() + "/fault/gzip/1073741824";
    // Loading good pages again refills the list; otherwise the next check for an empty one would
    // prove nothing.
    ASSERT_TRUE(Load(list));
    EXPECT_FALSE(list.LoadFromServer(bomb));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(S(list.ErrorMessage()), "サーバーからの応答が大きすぎるため、受信を中止しました。");

    // The first line is good and the second is not, so a count of 0 shows that no partial list is
    // left.
    server.WriteCp932("dispbutton.csv", "a,u,0,,,1,h\r\nb,u,x,,,2,h");
    EXPECT_FALSE(Load(list));
    EXPECT_EQ(list.Count(), 0);

    // After three failures in a row a good reply must work on the same list and clear the old
    // error message.
    server.WriteCp932("dispbutton.csv", "a,u,0,,,1,h");
    EXPECT_TRUE(Load(list));
    EXPECT_EQ(S(Captions(list)), "a");
    EXPECT_TRUE(list.ErrorMessage().isEmpty());
}

} // namespace
