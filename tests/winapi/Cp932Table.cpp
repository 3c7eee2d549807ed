// Writes what our code page 932 conversion (common/Cp932) makes of every single- and
// double-byte sequence and of every character of the Basic Multilingual Plane, for the
// comparison with the system's conversion under wine (WinApiCheck.cpp, "cp932").
//   D <bytes hex> <UTF-16 hex, "-" for none>
//   E <code point hex> <bytes hex, "-" for none>
#include "common/Cp932.h"

#include <cstdio>

namespace {

void PutHex(std::FILE* out, const QByteArray& bytes) {
    if (bytes.isEmpty())
        std::fputc('-', out);
    for (char c : bytes)
        std::fprintf(out, "%02X", static_cast<unsigned char>(c));
}

void PutHex(std::FILE* out, const QString& text) {
    if (text.isEmpty())
        std::fputc('-', out);
    for (QChar c : text)
        std::fprintf(out, "%04X", c.unicode());
}

void Decoded(std::FILE* out, const QByteArray& bytes) {
    std::fputs("D ", out);
    PutHex(out, bytes);
    std::fputc(' ', out);
    PutHex(out, Cp932::Decode(bytes));
    std::fputc('\n', out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp932_table OUTPUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    for (int b = 0; b < 0x100; ++b)
        Decoded(out, QByteArray(1, static_cast<char>(b)));
    for (int lead = 0x80; lead < 0x100; ++lead)
        if (Cp932::IsLeadByte(static_cast<unsigned char>(lead)))
            for (int trail = 0; trail < 0x100; ++trail) {
                QByteArray bytes;
                bytes.append(static_cast<char>(lead)).append(static_cast<char>(trail));
                Decoded(out, bytes);
            }
    for (int code = 0; code < 0x10000; ++code) {
        if (code >= 0xD800 && code < 0xE000)
            continue;
        std::fprintf(out, "E %04X ", code);
        PutHex(out, Cp932::Encode(QString(QChar(static_cast<char16_t>(code)))));
        std::fputc('\n', out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
