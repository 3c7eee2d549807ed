#pragma once

#include <QString>
#include <QStringList>

namespace Archiver {

// The report text of an archive command. Every failure is a line beginning "ERROR:", listed
// before everything else (at most 20 errors and 20 warnings are listed). A successful run
// names no path, only counts and any warnings of libarchive, so that a path containing the
// word "error" cannot turn a success into a failure.
class Report {
public:
    void Error(const QString& text);
    void Warning(const QString& text);
    void Note(const QString& text);
    bool Failed() const { return !errors_.isEmpty(); }
    // The lines, each ended by CR LF.
    QString Text() const;

private:
    // A hostile archive can hold any number of bad entries; the report stays short.
    static constexpr qsizetype kMaxListed = 20;

    QStringList errors_;
    QStringList warnings_;
    QStringList notes_;
    int unlistedErrors_ = 0;
    int unlistedWarnings_ = 0;
};

struct Counts {
    qint64 files = 0;
    qint64 folders = 0;
    qint64 bytes = 0;
};

// "<n> files and <m> folders <verb> (<b> bytes)".
QString Summary(const char* verb, const Counts& counts);

} // namespace Archiver
