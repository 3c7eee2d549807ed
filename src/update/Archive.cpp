/*
 * Turns a pack or unpack request into a command line, runs it through a registered command
 * function and judges success by the report that comes back. Derived constructors supply the
 * library name, function name and templates; Compress and Extract put quoted paths into a
 * template, and RunCommand looks the function up, calls it and drops it again. All objects share
 * one registry, whose mutex is held during lookup and registration but not while a command runs.
 */
#include "update/Archive.h"

#include "common/FilePath.h"
#include "update/ArchiveCommandLine.h"
#include "update/ArchiverCommands.h"

#include <QFileInfo>
#include <QList>
#include <QMutex>

#include <stdexcept>

namespace {

struct Library {
    QString dllName;
    QString funcName;
    TArchiverCommand func;
};

QMutex libraryMutex;

// Built on the first call. The list is handed out by reference, so a caller must hold libraryMutex
// for as long as it uses it.
QList<Library>& Libraries() {
    static QList<Library> libraries{
        {QStringLiteral("7-zip32.dll"), QStringLiteral("SevenZip"), Archiver::SevenZipCommand},
        {QStringLiteral("UNLHA32.DLL"), QStringLiteral("Unlha"), Archiver::UnlhaCommand},
    };
    return libraries;
}

// Only ASCII letters are lowered, as the report's success rule reads it.
bool ReportsError(const QString& text) {
    QString lower = text;
    for (QChar& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return lower.contains(QStringLiteral("error"));
}

} // namespace

void RegisterArchiverLibrary(const QString& DllName, const QString& FuncName,
                             TArchiverCommand Func) {
    QMutexLocker lock(&libraryMutex);
    for (Library& library : Libraries()) {
        if (library.dllName.compare(DllName, Qt::CaseInsensitive) == 0 &&
            library.funcName == FuncName) {
            // Replacing in place keeps one entry per name pair; an appended duplicate would never
            // be reached, since LoadDll stops at the first match.
            library.func = Func;
            return;
        }
    }
    Libraries().append({DllName, FuncName, Func});
}

TArchieverDll::TArchieverDll()
    : FDllName(QStringLiteral("UNKNOWN.DLL")), FFuncName(QStringLiteral("UNKNOWN")),
      FExtractCommand(QStringLiteral("UNKNOWN")), FCompressCommand(QStringLiteral("UNKNOWN")) {}

TArchieverDll::~TArchieverDll() {
    UnloadDll();
}

bool TArchieverDll::LoadDll(QString& ErrorText) {
    QMutexLocker lock(&libraryMutex);
    bool libraryFound = false;
    for (const Library& library : Libraries()) {
        if (library.dllName.compare(FDllName, Qt::CaseInsensitive) != 0)
            continue;
        // The search goes on after a name match, because one library name may be registered with
        // several functions. The flag only selects the error message.
        libraryFound = true;
        if (library.funcName == FFuncName) {
            FFunc = library.func;
            return true;
        }
    }
    ErrorText =
        libraryFound
            ? QStringLiteral("The entry point %1 was not found in %2.").arg(FFuncName, FDllName)
            : QStringLiteral("The library %1 was not found.").arg(FDllName);
    return false;
}

void TArchieverDll::UnloadDll() {
    FFunc = nullptr;
}

bool TArchieverDll::RunCommand(const QString& CommandLine, QString& Output) {
    bool ok = LoadDll(Output);
    if (ok) {
        Output.clear();
        try {
            FFunc(CommandLine, Output);
            // Judged before the header is put in front, so a library or function name containing
            // "error" cannot fail a good run.
            ok = !ReportsError(Output);
        } catch (const std::exception& e) {
            // The command did not finish: whatever it unpacked must not be used.
            Output = QStringLiteral("%1, %2").arg(QString::fromLocal8Bit(e.what()), Output);
            ok = false;
        }
    }
    UnloadDll();
    Output = QStringLiteral("%1 (in %2) OUTPUT:\r\n%3").arg(FFuncName, FDllName, Output);
    // One replace pass only halves a run of line breaks: four become two, then one. The loop
    // therefore repeats until a pass leaves the length unchanged.
    for (qsizetype length = -1; length != Output.size();) {
        length = Output.size();
        Output.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
    }
    return ok;
}

bool TArchieverDll::Compress(const QStringList& Files, const QString& ArchiveName, QString& Output,
                             bool /*SelfExtract*/) {
    const QString base = FirstEntryFolder(Files);
    QString fileArguments;
    for (QString entry : Files) {
        if (QFileInfo(entry).isDir())
            entry = WithSlash(entry) + u'*';
        fileArguments += QuoteArgument(StripPrefix(entry, base)) + u' ';
    }
    return RunCommand(
        Archiver::FormatCommand(FCompressCommand,
                                {QuoteArgument(ArchiveName), QuoteArgument(base), fileArguments}),
        Output);
}

bool TArchieverDll::Extract(const QString& ArchiveName, const QString& DestFolder,
                            QString& Output) {
    return RunCommand(Archiver::FormatCommand(
                          FExtractCommand, {QuoteArgument(ArchiveName), QuoteArgument(DestFolder)}),
                      Output);
}

TArchieverDll7zip32::TArchieverDll7zip32() {
    FDllName = QStringLiteral("7-zip32.dll");
    FFuncName = QStringLiteral("SevenZip");
    FCompressCommand = QStringLiteral("a -r -hide %s %s %s");
    FExtractCommand = QStringLiteral("x -hide %s -o%s");
}

TArchieverDllUnlha32::TArchieverDllUnlha32() {
    FDllName = QStringLiteral("UNLHA32.DLL");
    FFuncName = QStringLiteral("Unlha");
    FCompressCommand = QStringLiteral("a -a1 -r2 -x1 -l1 -jp0 -o2 -ji0, jyd1, jso1 %s %s %s");
    FExtractCommand = QStringLiteral("e -a1 -r2 -x1 -jp0 -c0 -m1 -n1 -gm0 -ja1 %s %s");
}
