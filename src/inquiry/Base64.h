#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Standard Base64 (RFC 4648, section 4) in the line form the inquiry form's attachment field
// takes: lines of 76 characters, the last one always emitted, also when it is empty.

// Four characters for one group; count (1 to 3) says how many of the bytes are real, the
// missing ones are padded with "=".
QString Base64EncodeGroup(int count, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

// Appends the whole file's Base64 text to lines, one entry per line. Throws EInOutError when
// the file cannot be read.
void Base64EncodeFile(const QString& fileName, QStringList& lines);
