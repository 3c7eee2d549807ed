/*
 * Builds command lines from templates and splits them back into command, switches and arguments.
 * Quoting and splitting are counterparts: what QuoteArgument doubles, SplitCommandLine undoes, so
 * a path with blanks or quotes arrives as one unchanged word.
 */
#include "update/ArchiveCommandLine.h"

#include <QList>

namespace Archiver {

namespace {

struct Word {
    QString text;
    bool quoted = false; // began with a double quote: never a switch, so "-memo.txt" is a name
};

QList<Word> SplitCommandLine(const QString& line) {
    QList<Word> words;
    Word word;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            if (inQuotes && i + 1 < line.size() && line[i + 1] == u'"') {
                word.text += u'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            // Only a quote that opens the word marks it. In -o"C:/a b" the word has already begun,
            // so it stays a switch with the text "-oC:/a b". Setting inWord here also keeps "" as
            // an empty word.
            word.quoted = word.quoted || !inWord;
            inWord = true;
        } else if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (inWord)
                words << word;
            word = Word();
            inWord = false;
        } else {
            word.text += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace

Command ParseCommand(const QString& line) {
    Command command;
    const QList<Word> words = SplitCommandLine(line);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        // The first word is the command even with a leading "-", and a lone "-" counts as an
        // argument.
        if (i == 0)
            command.verb = word.text;
        else if (!word.quoted && word.text.size() > 1 && word.text.startsWith(u'-'))
            command.switches << word.text.mid(1);
        else
            command.arguments << word.text;
    }
    return command;
}

QString FormatCommand(const QString& format, const QStringList& values) {
    QString line;
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QStringLiteral("%s"), from);
        if (at < 0)
            break;
        // The search resumes in the template, never in the inserted value, so a path containing
        // "%s" is left alone.
        line += format.mid(from, at - from) + value;
        from = at + 2;
    }
    return line + format.mid(from);
}

} // namespace Archiver

QString QuoteArgument(const QString& Value) {
    return u'"' + QString(Value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString FirstEntryFolder(const QStringList& Files) {
    if (Files.isEmpty())
        return QString();
    // Without a "/" lastIndexOf gives -1, so left(0) returns an empty folder.
    return Files.first().left(Files.first().lastIndexOf(u'/') + 1);
}

QString StripPrefix(const QString& Entry, const QString& Prefix) {
    return Entry.startsWith(Prefix) ? Entry.mid(Prefix.size()) : Entry;
}
