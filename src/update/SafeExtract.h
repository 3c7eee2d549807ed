#pragma once

#include "update/ArchiveReport.h"

#include <QString>

namespace Archiver {

// Unpacks a ZIP or LHA (methods lh0, lh5, lh6, lh7) archive into destFolder, which is made
// when missing; with keepFolders false every file lands in destFolder itself. Entry names
// without the UTF-8 flag are code page 932, as archives from Japanese Windows carry them.
//
// Nothing is written outside destFolder. An entry with an absolute name or a ".." in it, a
// link whose target is absolute or holds a "..", and anything that is not a file, folder or
// link (device, FIFO, socket, hard link) are refused with an error and skipped; libarchive's
// own checks (no "..", no absolute name, never through a link) back this up. Damaged or
// cut-short data, an LHA archive without its end mark, an unreadable archive and a folder
// that cannot be made are errors too.
//
// Before anything is written, the sizes that the files declare are summed from the headers:
// more than the destination's free space, or (beyond 64 MiB) more than 200 times the
// archive's own size, is refused. A file is never written beyond its declared size, and one
// that declares none is refused.
//
// Failures are reported as errors in report, and everything this extraction wrote is removed
// again (a file it replaced too; other content of destFolder, and destFolder itself, stay);
// a success adds the summary line.
void ExtractArchive(const QString& archiveName, const QString& destFolder, bool keepFolders,
                    Report& report);

} // namespace Archiver
