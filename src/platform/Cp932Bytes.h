#pragma once

#include <cstddef>
#include <string>

// Byte-level code page 932 rules for the Qt-free layer, which cannot use the codec module.
// Needed wherever an ASCII byte is looked for in CP932 text: the trail byte of a double-byte
// character may be "\", "[", "]" or an ASCII letter.
namespace Cp932Bytes {

constexpr bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Length of the character that starts at text[i]: 2 for a lead byte with a byte after it.
inline std::size_t CharLength(const std::string& text, std::size_t i) {
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

} // namespace Cp932Bytes
