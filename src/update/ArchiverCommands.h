#pragma once

#include <QString>

// The command functions of the two built-in archive libraries: interpreters of the command
// lines that the closed archivers they stand for take, as far as this program uses them.
//
// "7-zip32.dll" / "SevenZip":
//   x <archive> -o<folder>   extract with folders into <folder> (created when missing)
//   e <archive> -o<folder>   extract every file into <folder> itself, without folders
//   a <archive> [<base>/] <name>...
//                            create a ZIP archive (see Archiver::AddToZip)
//   -r     a pattern also matches in every sub-folder of its folder
//   -hide  no progress window; there is none here
//
// "UNLHA32.DLL" / "Unlha":
//   e|x <archive> <folder>   extract into <folder>; "x" keeps folders, "e" keeps them with -x1
//   -x1 / -x0                keep folders / put every file into <folder> itself
//   -a -r -jp -c -m -n -gm -ja (any value): attribute, recursion, overwrite-check, message and
//          progress switches; extraction always overwrites and shows no window, so they
//          change nothing here
//   Creating archives ("a", "s") is refused: libarchive writes no LHA archives.
//
// Both extract ZIP and LHA archives through Archiver::ExtractArchive.
namespace Archiver {

void SevenZipCommand(const QString& commandLine, QString& output);
void UnlhaCommand(const QString& commandLine, QString& output);

} // namespace Archiver
