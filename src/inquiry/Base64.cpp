/*
 * Turns a file into Base64 text, three bytes at a time, cut into lines of 76 characters.
 */
#include "inquiry/Base64.h"

#include "common/TextFile.h"

#include <QFile>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Nineteen groups of four, or 57 bytes, fill a line.
constexpr qsizetype kLineLength = 76;
} // namespace

// count is the number of real bytes, 1 to 3; missing ones count as zero bits and leave '='. The
// single byte 0x4D gives indexes 19 and 16, so "TQ==".
QString Base64EncodeGroup(int count, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    if (count < 2)
        b1 = 0;
    if (count < 3)
        b2 = 0;
    QString group(4, u'=');
    group[0] = QLatin1Char(kAlphabet[b0 >> 2]);
    group[1] = QLatin1Char(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    if (count >= 2)
        group[2] = QLatin1Char(kAlphabet[((b1 & 15) << 2) | (b2 >> 6)]);
    if (count >= 3)
        group[3] = QLatin1Char(kAlphabet[b2 & 63]);
    return group;
}

void Base64EncodeFile(const QString& fileName, QStringList& lines) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(fileName + QStringLiteral(": ") + file.errorString());
    QString line;
    char bytes[3] = {};
    for (;;) {
        const qint64 read = file.read(bytes, 3);
        if (read < 0)
            throw EInOutError(fileName + QStringLiteral(": ") + file.errorString());
        if (read == 0)
            break;
        line += Base64EncodeGroup(int(read), std::uint8_t(bytes[0]), std::uint8_t(bytes[1]),
                                  std::uint8_t(bytes[2]));
        if (line.size() == kLineLength) {
            lines << line;
            line.clear();
        }
    }
    // The rest is appended even when empty, so an empty file gives one empty line.
    lines << line;
}
