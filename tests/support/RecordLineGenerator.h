#pragma once

#include <QString>
#include <QStringList>
#include <random>

// Random fields for the round-trip properties of record lines (parse, write, reload). Texts
// are drawn from pieces that a reader can trip over: both separators, double quotes, "<br>"
// and its fragments, blanks, a lone CR, and the double-byte characters whose second byte is
// 0x5C (ソ, 表); every piece is code page 932, so a text survives the file.
class TRecordLineGenerator {
public:
    explicit TRecordLineGenerator(unsigned seed) : FRandom(seed) {}

    int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }
    bool Chance(int percent) { return Number(1, 100) <= percent; }
    QString Pick(const QStringList& choices) {
        return choices[Number(0, static_cast<int>(choices.size()) - 1)];
    }

    QString Text(int maxPieces) {
        static const QStringList pieces = {"a",
                                           "Z9",
                                           " ",
                                           "\\",
                                           "\"",
                                           ",",
                                           "<br>",
                                           "<b",
                                           "r>",
                                           "\r",
                                           QString::fromUtf8("ソ"),
                                           QString::fromUtf8("表示"),
                                           QString::fromUtf8("アップデート"),
                                           ".zip",
                                           "/"};
        QString text;
        for (int n = Number(0, maxPieces); n > 0; --n)
            text += Pick(pieces);
        return text;
    }

    // A form of text that the record-line reader gives back as text: quoted, with its quotes
    // doubled, where the reader would otherwise cut or unquote it, and now and then where it
    // would not.
    QString Written(const QString& text, QChar separator) {
        const bool must = text.contains(separator) || text.startsWith(u'"');
        if (!must && !Chance(25))
            return text;
        QString quoted = text;
        quoted.replace(u'"', QStringLiteral("\"\""));
        return u'"' + quoted + u'"';
    }

    // A date, sometimes with a time, in the loose forms the reader takes.
    QString Date(bool withTime) {
        QString text = QStringLiteral("%1/%2/%3")
                           .arg(Number(1, 9999))
                           .arg(Number(1, 12), Chance(50) ? 2 : 1, 10, QChar(u'0'))
                           .arg(Number(1, 28));
        if (withTime)
            text += QStringLiteral(" %1:%2:%3")
                        .arg(Number(0, 23))
                        .arg(Number(0, 59), 2, 10, QChar(u'0'))
                        .arg(Number(0, 59), 2, 10, QChar(u'0'));
        return Chance(10) ? u' ' + text + u' ' : text;
    }

    QString Integer() {
        const int value = Number(-100000, 100000);
        switch (Number(0, 3)) {
        case 0:
            return QStringLiteral(" %1 ").arg(value);
        case 1:
            return QStringLiteral("$%1").arg(std::abs(value), 0, 16);
        default:
            return QString::number(value);
        }
    }

    QString Boolean() { return Pick({"True", "false", "TRUE", "0", "1", "-2", " true ", "0.5"}); }

private:
    std::mt19937 FRandom;
};
