/*
 * Interprets the command lines of the two built-in libraries. Each function parses the line,
 * checks the command and its switches, and starts the archive work only if no error has been
 * reported so far. Problems found here go into a Report, whose text is the sole result, so callers
 * recognise failure by its "ERROR:" lines.
 */
#include "update/ArchiverCommands.h"

#include "update/ArchiveCommandLine.h"
#include "update/ArchiveReport.h"
#include "update/SafeExtract.h"
#include "update/ZipWriter.h"

#include <optional>

namespace Archiver {

void SevenZipCommand(const QString& commandLine, QString& output) {
    Report report;
    const Command command = ParseCommand(commandLine);
    bool recurse = false;
    // Optional, so that a missing -o, which is a usage error, differs from a bare "-o", which
    // gives an empty folder name. If -o is repeated, the last one counts.
    std::optional<QString> outputFolder;
    for (const QString& option : command.switches) {
        if (option == u"hide")
            continue;
        if (option == u"r")
            recurse = true;
        else if (option.startsWith(u'o'))
            outputFolder = option.mid(1);
        else
            report.Error(QStringLiteral("unknown switch -%1").arg(option));
    }
    // All switches are checked first, so one unknown switch stops the command before any archive
    // is opened or written.
    if (!report.Failed()) {
        if (command.verb == u"x" || command.verb == u"e") {
            if (command.arguments.size() != 1 || !outputFolder)
                report.Error(QStringLiteral("usage: %1 <archive> -o<folder>").arg(command.verb));
            else
                ExtractArchive(command.arguments[0], *outputFolder, command.verb == u"x", report);
        } else if (command.verb == u"a") {
            AddToZip(command.arguments, recurse, report);
        } else {
            report.Error(QStringLiteral("unknown command \"%1\"").arg(command.verb));
        }
    }
    output = report.Text();
}

void UnlhaCommand(const QString& commandLine, QString& output) {
    Report report;
    const Command command = ParseCommand(commandLine);
    if (command.verb != u"e" && command.verb != u"x") {
        report.Error(QStringLiteral("command \"%1\" is not supported: LHA archives are read, "
                                    "not written")
                         .arg(command.verb));
        output = report.Text();
        return;
    }
    // The command sets the starting value and later switches override it in order: "e -x1" keeps
    // folders, "x -x0" does not.
    bool keepFolders = command.verb == u"x";
    static const QStringList ignored{
        QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("jp"), QStringLiteral("c"),
        QStringLiteral("m"), QStringLiteral("n"), QStringLiteral("gm"), QStringLiteral("ja")};
    for (const QString& option : command.switches) {
        if (option == u"x" || option == u"x1") {
            keepFolders = true;
        } else if (option == u"x0") {
            keepFolders = false;
        } else {
            // Trailing digits are the switch's value and are cut off before the lookup: "jp0"
            // becomes "jp" and "gm0" becomes "gm", both ignored. "x2" becomes "x", which is not in
            // the list, so it is reported as unknown.
            QString letters = option;
            while (!letters.isEmpty() && letters.back().isDigit())
                letters.chop(1);
            if (!ignored.contains(letters))
                report.Error(QStringLiteral("unknown switch -%1").arg(option));
        }
    }
    if (!report.Failed()) {
        if (command.arguments.size() != 2)
            report.Error(QStringLiteral("usage: %1 <archive> <folder>").arg(command.verb));
        else
            ExtractArchive(command.arguments[0], command.arguments[1], keepFolders, report);
    }
    output = report.Text();
}

} // namespace Archiver
