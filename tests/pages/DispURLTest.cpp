#include "common/Convert.h"
#include "pages/DispURL.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct Fields {
    QString caption, url;
    bool autoLogin;
    QString userField, passwordField;
    int order;
    QString hint;
};

Fields Of(const TDispURLElement& e) {
    return {e.Caption(), e.URL(),           e.AutoLogin(), e.UserField(),
            e.PasswordField(), e.Order(), e.Hint()};
}

void ExpectFields(const Fields& actual, const Fields& expected, const char* name) {
    EXPECT_EQ(actual.caption, expected.caption) << name;
    EXPECT_EQ(actual.url, expected.url) << name;
    EXPECT_EQ(actual.autoLogin, expected.autoLogin) << name;
    EXPECT_EQ(actual.userField, expected.userField) << name;
    EXPECT_EQ(actual.passwordField, expected.passwordField) << name;
    EXPECT_EQ(actual.order, expected.order) << name;
    EXPECT_EQ(actual.hint, expected.hint) << name;
}

const Fields kEmpty{"", "", false, "", "", 0, ""};

struct AcceptedLine {
    const char* name;
    QString line;
    Fields fields;
};

TEST(DispURLElement, ParseLineFillsTheSevenFields) {
    const std::vector<AcceptedLine> cases = {
        {"numeric true", "News,http://h/n,1,uid,pw,2,Hint",
         {"News", "http://h/n", true, "uid", "pw", 2, "Hint"}},
        {"zero is false", "a,u,0,,,5,h", {"a", "u", false, "", "", 5, "h"}},
        {"any non-zero number is true", "a,u,-3,,,0,h", {"a", "u", true, "", "", 0, "h"}},
        {"words in any case", "a,u,tRUE,x,y,-7,h", {"a", "u", true, "x", "y", -7, "h"}},
        {"False word", "a,u,FALSE,x,y,1,h", {"a", "u", false, "x", "y", 1, "h"}},
        {"trailing comma gives an eighth field", "a,u,1,x,y,1,h,", {"a", "u", true, "x", "y", 1, "h"}},
        {"fields beyond the seventh ignored", "a,u,1,x,y,1,h,more,x", {"a", "u", true, "x", "y", 1, "h"}},
        {"blanks belong to the field", " a b ,u,1, x ,y,1, h", {" a b ", "u", true, " x ", "y", 1, " h"}},
        {"quoted caption keeps comma and doubled quote", R"("Q, ""A""",u,0,x,y,1,"h,i")",
         {R"(Q, "A")", "u", false, "x", "y", 1, "h,i"}},
        {"empty hint", "a,u,0,x,y,1,", {"a", "u", false, "x", "y", 1, ""}},
        {"japanese caption", QString::fromUtf8("ソフト表示,u,0,x,y,1,ヒント"),
         {QString::fromUtf8("ソフト表示"), "u", false, "x", "y", 1, QString::fromUtf8("ヒント")}},
    };
    for (const AcceptedLine& c : cases) {
        TDispURLElement e;
        EXPECT_TRUE(e.ParseLine(c.line)) << c.name;
        ExpectFields(Of(e), c.fields, c.name);
    }
}

enum class Outcome { Skipped, ConvertError };

struct RejectedLine {
    const char* name;
    QString line;
    Outcome outcome;
};

TEST(DispURLElement, RejectedLinesLeaveTheElementAsItWas) {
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
    const QString previous = "Old,http://old,1,ou,op,9,oh";
    const Fields previousFields{"Old", "http://old", true, "ou", "op", 9, "oh"};
    for (const RejectedLine& c : cases) {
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

} // namespace
