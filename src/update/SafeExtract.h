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
// cut-short data, an unreadable archive and a folder that cannot be made are errors too.
// Failures are reported as errors in report; a success adds the summary line.
void ExtractArchive(const QString& archiveName, const QString& destFolder, bool keepFolders,
                    Report& report);

} // namespace Archiver
