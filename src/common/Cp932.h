#pragma once

#include <QByteArray>
#include <QString>

// The one converter between the program's Unicode text and code page 932 bytes, used at
// every edge: files, server replies, request addresses.
namespace Cp932 {

// Bytes that are not valid code page 932 become U+FFFD, one per offending byte.
QString Decode(const QByteArray& bytes);
QString Decode(const char* data, qsizetype size);

// Characters that code page 932 cannot hold become "?", as the system's ANSI conversion does
// when told not to guess (WC_NO_BEST_FIT_CHARS); its default "best fit" would write look-alikes.
QByteArray Encode(const QString& text);

// True for the first byte of a double-byte code page 932 character.
constexpr bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

} // namespace Cp932
