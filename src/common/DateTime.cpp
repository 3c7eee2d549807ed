#include "common/DateTime.h"

#include "common/Convert.h"

#include <QRegularExpression>
#include <cmath>

namespace {

const qint64 kBaseJulianDay = QDate(1899, 12, 30).toJulianDay();
constexpr double kMsPerDay = 86400000.0;

double Compose(const QDate& date, const QTime& time) {
    const double whole = static_cast<double>(date.toJulianDay() - kBaseJulianDay);
    const double fraction = time.msecsSinceStartOfDay() / kMsPerDay;
    return whole >= 0 ? whole + fraction : whole - fraction;
}

} // namespace

namespace DateTime {

double FromQDateTime(const QDateTime& value) { return Compose(value.date(), value.time()); }

QDateTime ToQDateTime(double days) {
    double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    if (ms >= static_cast<qint64>(kMsPerDay)) { // rounding reached the next midnight
        ms = 0;
        whole += days >= 0 ? 1 : -1;
    }
    const QDate date = QDate::fromJulianDay(kBaseJulianDay + static_cast<qint64>(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

double Now() { return FromQDateTime(QDateTime::currentDateTime()); }

double EncodeDate(int year, int month, int day) { return Compose(QDate(year, month, day), QTime(0, 0)); }

QString FormatDate(double days) { return ToQDateTime(days).toString(QStringLiteral("yyyy/MM/dd")); }

QString FormatDateTime(double days) {
    return ToQDateTime(days).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString ToText(double days) {
    const QDateTime value = ToQDateTime(days);
    return value.time().msecsSinceStartOfDay() == 0 ? FormatDate(days) : FormatDateTime(days);
}

double Parse(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,4})/(\d{1,2})/(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        throw EConvertError(QStringLiteral("'%1' は正しい日付ではありません").arg(text));
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        throw EConvertError(QStringLiteral("'%1' は正しい日付ではありません").arg(text));
    return Compose(date, time);
}

} // namespace DateTime
