#pragma once

#include <QString>
#include <QStringList>

// Archive tools: the wrapper around the archive libraries' command function.
//
// The archive libraries are in-process command interpreters over libarchive, one per library
// name, that take the same command lines as the closed archivers they stand for and write a
// report text. The wrapper builds the command line from its template, runs it and judges the
// report: any report that contains "error" (any letter case) is a failure.
// ArchiverCommands holds the interpreters, SafeExtract the extraction, ZipWriter the ZIP
// writing, ArchiveCommandLine the command lines.

// The command function of an archive library: runs one command line and leaves its report
// text in Output, lines ended by CR LF.
using TArchiverCommand = void (*)(const QString& CommandLine, QString& Output);

// Makes a command library available to LoadDll under a library file name (compared without
// regard to letter case, as the system's library search does) and an entry point name
// (compared exactly). "7-zip32.dll" with "SevenZip" and "UNLHA32.DLL" with "Unlha" are built in.
void RegisterArchiverLibrary(const QString& DllName, const QString& FuncName,
                             TArchiverCommand Func);

class TArchieverDll {
public:
    TArchieverDll();
    virtual ~TArchieverDll();
    TArchieverDll(const TArchieverDll&) = delete;
    TArchieverDll& operator=(const TArchieverDll&) = delete;

    bool LoadDll(QString& ErrorText);
    void UnloadDll();
    // Loads the library, runs the command line, unloads it; Output is the report with its
    // header line "<function> (in <library>) OUTPUT:" and without empty lines.
    bool RunCommand(const QString& CommandLine, QString& Output);

    // Packs Files (files and folders) into ArchiveName with names relative to the folder of
    // the first entry. SelfExtract is not used by the base.
    virtual bool Compress(const QStringList& Files, const QString& ArchiveName, QString& Output,
                          bool SelfExtract = false);
    virtual bool Extract(const QString& ArchiveName, const QString& DestFolder, QString& Output);

protected:
    QString FDllName;
    QString FFuncName;
    QString FExtractCommand;  // "%s" archive, "%s" destination folder
    QString FCompressCommand; // "%s" archive, "%s" base folder, "%s" file arguments
    // The loaded library's command function; null while no library is loaded.
    TArchiverCommand FFunc = nullptr;
};

// ZIP archives: extracts with folders ("x"), creates ZIP archives ("a").
class TArchieverDll7zip32 : public TArchieverDll {
public:
    TArchieverDll7zip32();
};

// LHA archives (also ZIP): extracts with folders. This build writes no LHA archives, so its
// Compress ends with an error report.
class TArchieverDllUnlha32 : public TArchieverDll {
public:
    TArchieverDllUnlha32();
};
