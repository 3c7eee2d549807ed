#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sodium.h>
#include <span>
#include <string>
#include <string_view>

// Detached package signatures in minisign's format, checked against the maker's public key.
//
// The public key is minisign's one-line base64 form (the second line of the ".pub" file):
// "Ed", an 8-byte key id and the 32-byte Ed25519 key. A signature file has four lines:
//
//   untrusted comment: <anything>
//   <base64: algorithm "ED" (prehashed) or "Ed" (legacy), key id, 64-byte signature>
//   trusted comment: <text>
//   <base64: 64-byte signature over the signature above followed by the text>
//
// "ED" signs the BLAKE2b-512 digest of the package, "Ed" the package itself. The file comes
// from the network: everything about it is checked (size, line structure, base64, lengths,
// algorithm, key id) before any signature is.
namespace PackageSignature {

enum class TVerdict : std::uint8_t {
    Good,
    BadKey,       // the configured public key is not one
    Malformed,    // the signature file is not one (too large, structure, base64, algorithm)
    OtherKey,     // made with another key
    BadSignature, // the package is not the one signed
    BadComment,   // the trusted comment is not the one signed
};

// Far above a real signature file (a few hundred bytes with a long comment).
constexpr std::size_t kSignatureLimit = 4096;

struct TPublicKey {
    std::array<unsigned char, 8> KeyId;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> Key;
};

// The key from its base64 line; blanks around it are ignored. Nothing when it is not a
// minisign Ed25519 public key.
std::optional<TPublicKey> ParsePublicKey(std::string_view text);

// BLAKE2b-512 over a package fed in pieces, as it arrives: the prehashed form then needs no
// second pass over the file.
class TDigest {
public:
    TDigest() { Reset(); }
    void Reset();
    void Update(const void* data, std::size_t size);
    // The digest of what was fed so far; feeding may go on.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> Value() const;
    std::uint64_t Size() const { return FSize; }

private:
    crypto_generichash_state FState;
    std::uint64_t FSize = 0;
};

// The verdict on package against signature (the text of the ".minisig" file). With a Good
// verdict, trustedComment (when given) receives the signed trusted comment; it is left alone
// otherwise, since nothing vouches for it then.
TVerdict Verify(std::span<const unsigned char> package, std::string_view signature,
                const TPublicKey& key, std::string* trustedComment = nullptr);

// The same over the file at path (a local path). Digest, when given and fed exactly as many
// bytes as the file holds, stands for the file in the prehashed form; otherwise the file is
// read (a legacy signature always reads it). BadSignature when the file cannot be read.
TVerdict VerifyFile(const std::string& path, std::string_view signature, const TPublicKey& key,
                    const TDigest* digest = nullptr, std::string* trustedComment = nullptr);

// The trusted comment by which the maker binds a package to its entry of the update list:
// "file:<file name>\tid:<update number>\tproduct:<product id>", the name in UTF-8, the numbers
// in decimal. A validly signed package whose comment is anything else was signed for another
// entry (or without saying for which) and is not this entry's package.
std::string EntryComment(std::string_view fileName, int updateNumber, int productId);

} // namespace PackageSignature
