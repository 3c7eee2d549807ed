/*
 * Converts between Qt dates and times and day counts held as doubles, and writes and reads them as
 * text. Compose builds a day count and Decompose takes one apart; the public functions go through
 * one or the other. Parse relies on ParseParts, which walks the text left to right with one
 * position that the small readers move forward.
 */
#include "common/DateTime.h"

#include "common/Convert.h"

#include <cmath>
#include <utility>

namespace {

const qint64 kBaseJulianDay = QDate(1899, 12, 30).toJulianDay();
constexpr double kMsPerDay = 86400000.0;

double Compose(const QDate& date, const QTime& time) {
    const double whole = static_cast<double>(date.toJulianDay() - kBaseJulianDay);
    const double fraction = time.msecsSinceStartOfDay() / kMsPerDay;
    // Before the base day the fraction is subtracted: for day -1 at 06:00 a sum would give -0.75,
    // which Decompose reads as 18:00 on the base day.
    return whole >= 0 ? whole + fraction : whole - fraction;
}

std::pair<QDate, QTime> Decompose(double days) {
    double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    // For 1.9999999999 the milliseconds round to 86400000, one more than a QTime can hold, so the
    // result becomes day 2 at 00:00.
    if (ms >= static_cast<qint64>(kMsPerDay)) { // rounding reached the next midnight
        ms = 0;
        whole += days >= 0 ? 1 : -1;
    }
    return {QDate::fromJulianDay(kBaseJulianDay + static_cast<qint64>(whole)),
            QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms))};
}

// Reads an unsigned decimal of 1 to maxDigits digits at pos.
bool ReadNumber(const QString& text, qsizetype& pos, int maxDigits, int& value) {
    value = 0;
    int digits = 0;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would give a wrong
    // value.
    while (pos < text.size() && digits < maxDigits && text.at(pos).isDigit() &&
           text.at(pos).unicode() < 128) {
        value = value * 10 + (text.at(pos).unicode() - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

bool ReadChar(const QString& text, qsizetype& pos, char16_t c) {
    if (pos < text.size() && text.at(pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

bool IsSpace(const QString& text, qsizetype pos) {
    return pos < text.size() && text.at(pos).isSpace();
}

// "y/m/d" optionally followed by blanks and "h:n" or "h:n:s", blanks around the whole.
bool ParseParts(const QString& text, QDate& date, QTime& time) {
    qsizetype pos = 0;
    while (IsSpace(text, pos))
        ++pos;
    int y, m, d, h = 0, n = 0, s = 0;
    // A fifth year digit stays unread, so the check for "/" fails on it.
    if (!ReadNumber(text, pos, 4, y) || !ReadChar(text, pos, u'/') ||
        !ReadNumber(text, pos, 2, m) || !ReadChar(text, pos, u'/') || !ReadNumber(text, pos, 2, d))
        return false;
    const qsizetype afterDate = pos;
    while (IsSpace(text, pos))
        ++pos;
    // Trailing blanks alone leave the time at midnight; a time with no blank before it fails the
    // end check below.
    if (pos > afterDate && pos < text.size()) {
        if (!ReadNumber(text, pos, 2, h) || !ReadChar(text, pos, u':') ||
            !ReadNumber(text, pos, 2, n))
            return false;
        if (ReadChar(text, pos, u':') && !ReadNumber(text, pos, 2, s))
            return false;
        while (IsSpace(text, pos))
            ++pos;
    }
    if (pos != text.size())
        return false;
    // The readers limit only the digit counts; 2023/2/29 or 24:00 is caught by the validity test
    // here.
    date = QDate(y, m, d);
    time = QTime(h, n, s);
    return date.isValid() && time.isValid();
}

} // namespace

namespace DateTime {

double FromQDateTime(const QDateTime& value) {
    return Compose(value.date(), value.time());
}

double Now() {
    return FromQDateTime(QDateTime::currentDateTime());
}

double EncodeDate(int year, int month, int day) {
    return Compose(QDate(year, month, day), QTime(0, 0));
}

QString FormatDate(double days) {
    return Decompose(days).first.toString(QStringLiteral("yyyy/MM/dd"));
}

QString FormatDateTime(double days) {
    const auto [date, time] = Decompose(days);
    return date.toString(QStringLiteral("yyyy/MM/dd ")) + time.toString(QStringLiteral("HH:mm:ss"));
}

QString ToText(double days) {
    // Tested in milliseconds: half a second past midnight still prints the date with 00:00:00.
    return Decompose(days).second.msecsSinceStartOfDay() == 0 ? FormatDate(days)
                                                              : FormatDateTime(days);
}

double Parse(const QString& text) {
    QDate date;
    QTime time;
    if (!ParseParts(text, date, time))
        throw EConvertError(QStringLiteral("'%1' は正しい日付ではありません").arg(text));
    return Compose(date, time);
}

} // namespace DateTime
