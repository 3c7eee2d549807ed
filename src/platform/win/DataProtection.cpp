/*
 * Encrypts text for the current Windows user and stores it as printable characters, and turns such
 * text back. ProtectText encrypts, then encodes; UnprotectText checks the prefix, decodes, then
 * decrypts. A failed encryption throws, while stored text that cannot be turned back only gives
 * false and leaves the caller's string as it was.
 */
#include "platform/DataProtection.h"

#include <cstring>
#include <stdexcept>
#include <system_error>
#include <windows.h>

#include <dpapi.h>

// The system's data protection: the key is the user's logon secret, kept by Windows with the
// profile, so there is no key file. The blob is stored as Prefix + URL-safe Base64 (no padding).
namespace {

// A character's position is its six-bit value for both Encode and Decode; another order would make
// texts already stored unreadable.
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Packs three bytes into 24 bits and writes n + 1 characters for n bytes: the single byte 4D
// becomes the group 4D0000 and the text "TQ".
std::string Encode(const unsigned char* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        unsigned long group = static_cast<unsigned long>(data[i]) << 16;
        if (n > 1)
            group |= static_cast<unsigned long>(data[i + 1]) << 8;
        if (n > 2)
            group |= data[i + 2];
        for (std::size_t k = 0; k <= n; ++k)
            text += Alphabet[(group >> (18 - 6 * k)) & 0x3F];
    }
    return text;
}

// Appends a byte whenever eight bits are pending: "TQ" gives 12 bits, the byte 4D and four zero
// bits left over. "TR" leaves 0001 and is refused. On false, bytes may already hold part of the
// result.
bool Decode(const std::string& text, std::string& bytes) {
    // A single character left over carries six bits, too few for a byte.
    if (text.size() % 4 == 1)
        return false;
    unsigned long group = 0;
    int bits = 0;
    for (char c : text) {
        // strchr would also find the terminating zero of Alphabet, so a zero character is ruled
        // out first.
        const char* at = c ? std::strchr(Alphabet, c) : nullptr;
        if (at == nullptr)
            return false;
        group = (group << 6) | static_cast<unsigned long>(at - Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, so that each blob has one spelling only.
    return (group & ((1ul << bits) - 1)) == 0;
}

// The result points into the string and copies nothing, so the string must outlive its use and
// stay unchanged.
DATA_BLOB Blob(const std::string& bytes) {
    return {static_cast<DWORD>(bytes.size()),
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

} // namespace

namespace DataProtection {

std::string KeyFilePath() {
    return {};
}

std::string ProtectText(const std::string& plain) {
    DATA_BLOB in = Blob(plain);
    DATA_BLOB out{};
    // With the UI forbidden the call fails instead of showing a prompt.
    if (!CryptProtectData(&in, L"qxsupporttool", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "CryptProtectData");
    std::string text = Prefix + Encode(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
}

bool UnprotectText(const std::string& stored, std::string& plain) {
    const std::string prefix = Prefix;
    std::string blob;
    if (stored.compare(0, prefix.size(), prefix) != 0 ||
        !Decode(stored.substr(prefix.size()), blob) || blob.empty())
        return false;
    DATA_BLOB in = Blob(blob);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return false;
    plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // Wipes the decrypted text from the system's buffer before the memory is given back; the
    // system allocated it, and the caller must free it with LocalFree.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

} // namespace DataProtection
