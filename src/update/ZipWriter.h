#pragma once

#include "update/ArchiveReport.h"

#include <QStringList>

namespace Archiver {

// Creates the ZIP archive arguments[0] (an existing one is replaced only when the new one is
// complete). The arguments after it are names; an empty one or one ending in "/" is the base
// folder for the names after it, and names are stored relative to it. A name is a file, a
// folder (added with its whole content) or a pattern with "*" and "?" in its last part, which
// with recurse also matches in every sub-folder of its folder; an absolute name not under the
// base folder is stored relative to its own folder. Names that code page 932 holds are
// stored in it, others as UTF-8 with the flag.
void AddToZip(const QStringList& arguments, bool recurse, Report& report);

} // namespace Archiver
