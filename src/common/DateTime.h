#pragma once

#include <QDateTime>
#include <QString>

// Date-times are day counts since 1899-12-30 in local time, held as doubles: the whole part
// counts days, the fraction is the time of day. Before 1899-12-30 the whole part is negative
// while the fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
namespace DateTime {

double FromQDateTime(const QDateTime& value);
double Now();
double EncodeDate(int year, int month, int day);

// "yyyy/mm/dd" and "yyyy/mm/dd hh:nn:ss" (24-hour clock).
QString FormatDate(double days);
QString FormatDateTime(double days);
// The general text form: the date alone when the time of day is midnight, else date and time.
QString ToText(double days);

// Reads "y/m/d" optionally followed by a blank and "h:n" or "h:n:s" (digits of any length,
// "/" and ":" as separators whatever the locale). Throws EConvertError for anything else,
// including impossible dates and times.
double Parse(const QString& text);

} // namespace DateTime
