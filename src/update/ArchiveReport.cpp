/*
 * Collects errors, warnings and notes separately and joins them in that order, whatever order they
 * were added in.
 */
#include "update/ArchiveReport.h"

namespace Archiver {

// Past the limit only a counter grows: 25 errors give 20 lines and "ERROR: 5 more not listed".
// Failed() stays correct, because the first error is always stored.
void Report::Error(const QString& text) {
    if (errors_.size() < kMaxListed)
        errors_ << QStringLiteral("ERROR: ") + text;
    else
        ++unlistedErrors_;
}

void Report::Warning(const QString& text) {
    if (warnings_.size() < kMaxListed)
        warnings_ << QStringLiteral("WARNING: ") + text;
    else
        ++unlistedWarnings_;
}

void Report::Note(const QString& text) {
    notes_ << text;
}

QString Report::Text() const {
    QStringList lines = errors_;
    if (unlistedErrors_ > 0)
        lines << QStringLiteral("ERROR: %1 more not listed").arg(unlistedErrors_);
    lines += warnings_;
    if (unlistedWarnings_ > 0)
        lines << QStringLiteral("WARNING: %1 more not listed").arg(unlistedWarnings_);
    lines += notes_;
    // An empty report still yields one CR LF.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString Summary(const char* verb, const Counts& counts) {
    return QStringLiteral("%1 files and %2 folders %3 (%4 bytes)")
        .arg(counts.files)
        .arg(counts.folders)
        .arg(QLatin1String(verb))
        .arg(counts.bytes);
}

} // namespace Archiver
