/*
 * Checks the conversions between text and values: dates as day counts, integers, booleans and
 * floats, and the encoding of request addresses. Each test passes literal texts straight to static
 * functions or a local object, so no state is shared and the order of tests doesn't matter. Text
 * that can't be converted has to raise EConvertError, except in the Def variants, which return the
 * caller's default.
 */
#include "common/Convert.h"
#include "common/DateTime.h"
#include "common/RequestUrl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DateTime, DayCountsSince18991230) {
    // The whole part counts days and the fraction is the time of day, added away from zero for
    // negative values: -1.25 is day -1 (1899/12/29) plus 0.25 day, 06:00, not 18:00 two days
    // before.
    const std::vector<std::pair<QString, double>> cases = {
        {"1899/12/30", 0.0},
        {"1900/01/01", 2.0},
        {"2011/06/01 09:30:00", 40695.0 + 9.5 / 24},
        {"1899/12/29 06:00:00", -1.25},
        {"2024/2/29 7:05", 45351.0 + (7 * 60 + 5) / 1440.0},
    };
    for (const auto& [text, days] : cases)
        EXPECT_NEAR(DateTime::Parse(text), days, 1e-9) << text.toStdString();
}

TEST(DateTime, FormatsRoundTrip) {
    const double value = DateTime::Parse("2011/06/01 09:30:05");
    EXPECT_EQ(DateTime::FormatDateTime(value), "2011/06/01 09:30:05");
    EXPECT_EQ(DateTime::FormatDate(value), "2011/06/01");
    EXPECT_EQ(DateTime::ToText(value), "2011/06/01 09:30:05");
    // A value without a time part is shown as the date alone.
    EXPECT_EQ(DateTime::ToText(0), "1899/12/30");
    EXPECT_EQ(DateTime::FormatDateTime(-1.25), "1899/12/29 06:00:00");
    // One second is 1/86400 day, which binary can't hold exactly, so cutting instead of rounding
    // could show 23:59:58.
    EXPECT_EQ(DateTime::FormatDateTime(DateTime::Parse("2011/6/1 23:59:59")),
              "2011/06/01 23:59:59");
}

TEST(DateTime, RejectsWhatIsNoDate) {
    for (const char* text : {"", "abc", "2011-06-01", "2011/02/30", "2011/13/01",
                             "2011/06/01 24:00:00", "2011/06/01 10:61", "2011/06/01x"})
        EXPECT_THROW(DateTime::Parse(text), EConvertError) << text;
}

TEST(Convert, IntegersAndBooleans) {
    EXPECT_EQ(Convert::StrToInt(" -12 "), -12);
    EXPECT_EQ(Convert::StrToInt("$1F"), 31);
    // The last text is a well-formed number but exceeds 32 bits; it must throw, not wrap.
    for (const char* text : {"", "1.5", "12abc", "abc", "99999999999"})
        EXPECT_THROW(Convert::StrToInt(text), EConvertError) << text;
    EXPECT_EQ(Convert::StrToIntDef("x", 7), 7);
    const std::vector<std::pair<QString, bool>> booleans = {
        {"True", true}, {"false", false}, {"TRUE", true}, {"0", false}, {"2", true}, {"-1", true}};
    for (const auto& [text, value] : booleans)
        EXPECT_EQ(Convert::StrToBool(text), value) << text.toStdString();
    EXPECT_THROW(Convert::StrToBool("yes"), EConvertError);
    EXPECT_EQ(Convert::FloatToStr(1.5), "1.5");
    EXPECT_EQ(Convert::FloatToStr(12), "12");
    EXPECT_EQ(Convert::FloatToStr(0.1), "0.1");
    // Binary addition may leave an error in the last digits, which must not show in the text.
    EXPECT_EQ(Convert::FloatToStr(12.5 + 0.01 + 45.25 + 8), "65.76");
}

// Numbers are whatever QString::toDouble reads; texts that cannot be one are turned away before
// Qt's conversion walks them, and that must never change a result.
TEST(Convert, NumbersAreReadAsQtReadsThem) {
    const QStringList texts = {
        "1e5", " +1 ", ".5", "5.", "inf", "-INF", "NaN", "nAn", "+.5", "1E-3", "-0", "0.0", "1,000",
        "1_0", "0x10", "infinity", "e5", "1e", "1 0", "Infinity", "t", "1e999", "\u3000", "2\u3000",
        QString::fromUtf8("１"), QString::fromUtf8("١"), QString(100000, u'7'),
        QString(100000, u'x'),
        // plain decimals, read on a shorter path: the value must not move
        "0.5", " 17.3 ", "00012.5000", "0.1", "123456789.987654321", "0.30000000000000004441",
        "9007199254740993", "2.2250738585072011e-308", "1.7976931348623157", "4.9406564584124654",
        "1..5", "1.5.", QString(64, u'9'), QString(65, u'9'), "1" + QString(70, u'0') + ".5"};
    for (const QString& text : texts) {
        const std::string name = text.left(20).toStdString();
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        // Asking with both defaults tells a parsed value from a fallback: "0.0" gives false twice,
        // while "e5" gives false, then true.
        EXPECT_EQ(Convert::StrToBoolDef(text, false), ok && value != 0) << name;
        EXPECT_EQ(Convert::StrToBoolDef(text, true), !ok || value != 0) << name;
        // Infinity and NaN count as true above, yet StrToFloat must reject them.
        if (ok && std::isfinite(value))
            EXPECT_EQ(Convert::StrToFloat(text), value) << name;
        else
            EXPECT_THROW(Convert::StrToFloat(text), EConvertError) << name;
    }
    // Each default is the opposite of the expected result, so a fallback would fail here.
    EXPECT_TRUE(Convert::StrToBoolDef(" true ", false));
    EXPECT_FALSE(Convert::StrToBoolDef("FALSE", true));
}

TEST(RequestUrl, OrdinaryValuesStayAsWrittenAndSpecialOnesAreEncoded) {
    TRequestUrl url("http://h/action.php");
    url.Add("action", "plugin").Add("uid", "user_01").Add("a_[0]", "12-340-2011/06/01 09:30:00");
    EXPECT_EQ(url.Text(),
              "http://h/action.php?action=plugin&uid=user_01&a_[0]=12-340-2011/06/01%2009:30:00");
    EXPECT_EQ(TRequestUrl::EncodeValue("p&w#d+%x y"), "p%26w%23d%2B%25x%20y");
    // The value is encoded from its CP932 bytes, 95 5C; UTF-8 would give three bytes.
    EXPECT_EQ(TRequestUrl::EncodeValue(QString::fromUtf8("表")), "%95%5C");
}

} // namespace
