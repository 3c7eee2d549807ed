#pragma once

#include <QString>
#include <QStringList>

// Command lines of the archive libraries, built by the wrappers and read back by the
// interpreters.
//
// A command line is split into words at blanks; double quotes group a word and a doubled
// double quote inside them stands for one. The first word is the command; a word beginning
// with "-" (not with a double quote) is a switch; the rest are arguments.

namespace Archiver {

struct Command {
    QString verb;
    QStringList switches; // without the leading "-"
    QStringList arguments;
};

Command ParseCommand(const QString& line);

// The template with its "%s" replaced by values in order.
QString FormatCommand(const QString& format, const QStringList& values);

} // namespace Archiver

// The value in double quotes, every double quote inside it doubled.
QString QuoteArgument(const QString& Value);

// The folder part, with trailing "/", of the first entry; empty for an empty list.
QString FirstEntryFolder(const QStringList& Files);

// Entry without the leading Prefix when it begins with it; otherwise Entry unchanged.
QString StripPrefix(const QString& Entry, const QString& Prefix);
