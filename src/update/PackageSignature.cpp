/*
 * Checks a detached signature in two stages: the text is parsed strictly into a TSignature, then
 * Ed25519 checks run against one public key. Verify and VerifyFile differ in where the signed
 * message comes from: memory, a TDigest the caller has fed, or the file itself. Both pass it to
 * Check, which hands out the comment only with a Good verdict. ParsePublicKey, Verify and
 * VerifyFile first make sure that libsodium is initialised. The parsed comment stays a view into
 * the caller's signature text, so that text must last until the check ends.
 */
#include "update/PackageSignature.h"

#include <QFile>
#include <cstring>
#include <vector>

namespace PackageSignature {

namespace {

constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kAlgorithmSize = 2;
// With libsodium's 32-byte key and 64-byte signature, the two sizes are 2 + 8 + 32 = 42 and 2 + 8
// + 64 = 74 bytes.
constexpr std::size_t kPublicKeySize = kAlgorithmSize + kKeyIdSize + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureSize = kAlgorithmSize + kKeyIdSize + crypto_sign_BYTES;
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

struct TSignature {
    bool Prehashed = false;
    std::array<unsigned char, kKeyIdSize> KeyId{};
    std::array<unsigned char, crypto_sign_BYTES> Signature{};
    // A view into the text given to Parse, not a copy: it dangles once that text is gone.
    std::string_view Comment;
    std::array<unsigned char, crypto_sign_BYTES> Global{};
};

bool SodiumReady() {
    // The static runs sodium_init once, even when several threads arrive together. A result of 1
    // means the library was already set up, so only negative values are failures.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict base64 (with padding) of exactly out.size() bytes, nothing else on the line.
bool DecodeExact(std::string_view text, std::span<unsigned char> out) {
    // Padded base64 takes 4 characters for each started group of 3 bytes: 74 bytes need 4 * 25 =
    // 100 characters, and anything longer is turned away undecoded.
    if (text.empty() || text.size() > 4 * ((out.size() + 2) / 3))
        return false;
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at a foreign character without failing, so end must
    // be compared with the end of the text to refuse trailing characters. The length test refuses
    // input that decodes to too few bytes.
    return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                             &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == out.size() && end == text.data() + text.size();
}

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The four lines, each ended by LF or CR LF (the last may end the file instead), and nothing
// after them.
std::optional<TSignature> Parse(std::string_view text) {
    if (text.size() > kSignatureLimit)
        return std::nullopt;
    std::array<std::string_view, 4> lines;
    for (std::string_view& line : lines) {
        if (text.empty())
            return std::nullopt;
        const size_t end = text.find('\n');
        // Without an LF, end is npos: the line takes the whole rest and text becomes empty. So
        // "a\nb" fills two lines and is refused at the third, where nothing is left.
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
    }
    // Even a blank fifth line is refused here.
    if (!text.empty())
        return std::nullopt;
    // One CR before the line end was removed above, so a CR found now is doubled or inside the
    // line.
    for (std::string_view line : lines)
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            return std::nullopt;
    if (!lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return std::nullopt;

    std::array<unsigned char, kSignatureSize> bytes;
    TSignature result;
    if (!DecodeExact(lines[1], bytes) || !DecodeExact(lines[3], result.Global))
        return std::nullopt;
    if (bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D'))
        return std::nullopt;
    result.Prehashed = bytes[1] == 'D';
    // In the 74 decoded bytes, 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 73 the
    // signature.
    std::memcpy(result.KeyId.data(), bytes.data() + kAlgorithmSize, kKeyIdSize);
    std::memcpy(result.Signature.data(), bytes.data() + kAlgorithmSize + kKeyIdSize,
                crypto_sign_BYTES);
    result.Comment = lines[2].substr(kTrusted.size());
    return result;
}

// Message is the package (legacy) or its digest (prehashed).
TVerdict CheckSignature(const TSignature& signature, std::span<const unsigned char> message,
                        const TPublicKey& key) {
    if (signature.KeyId != key.KeyId)
        return TVerdict::OtherKey;
    if (crypto_sign_verify_detached(signature.Signature.data(), message.data(), message.size(),
                                    key.Key.data()) != 0)
        return TVerdict::BadSignature;
    // The second signature covers the 64 raw signature bytes and then the comment without its
    // prefix: "abc" makes a 67-byte message. This ties the comment to this one signature, so a
    // comment signed with another package fails.
    std::vector<unsigned char> global(signature.Signature.begin(), signature.Signature.end());
    global.insert(global.end(), signature.Comment.begin(), signature.Comment.end());
    if (crypto_sign_verify_detached(signature.Global.data(), global.data(), global.size(),
                                    key.Key.data()) != 0)
        return TVerdict::BadComment;
    return TVerdict::Good;
}

TVerdict Check(const TSignature& signature, std::span<const unsigned char> message,
               const TPublicKey& key, std::string* trustedComment) {
    const TVerdict verdict = CheckSignature(signature, message, key);
    if (verdict == TVerdict::Good && trustedComment)
        trustedComment->assign(signature.Comment);
    return verdict;
}

} // namespace

std::optional<TPublicKey> ParsePublicKey(std::string_view text) {
    if (!SodiumReady())
        return std::nullopt;
    std::array<unsigned char, kPublicKeySize> bytes;
    // Only "Ed" is accepted here: "ED" marks a prehashed signature, never a key.
    if (!DecodeExact(Trimmed(text), bytes) || bytes[0] != 'E' || bytes[1] != 'd')
        return std::nullopt;
    TPublicKey key;
    std::memcpy(key.KeyId.data(), bytes.data() + kAlgorithmSize, kKeyIdSize);
    std::memcpy(key.Key.data(), bytes.data() + kAlgorithmSize + kKeyIdSize, key.Key.size());
    return key;
}

void TDigest::Reset() {
    SodiumReady();
    crypto_generichash_init(&FState, nullptr, 0, crypto_generichash_BYTES_MAX);
    // The count restarts with the hash state, because VerifyFile compares it with the file size.
    FSize = 0;
}

void TDigest::Update(const void* data, std::size_t size) {
    crypto_generichash_update(&FState, static_cast<const unsigned char*>(data), size);
    FSize += size;
}

std::array<unsigned char, crypto_generichash_BYTES_MAX> TDigest::Value() const {
    // Finalising ends the state it works on, so a copy is finalised and FState can still be fed.
    crypto_generichash_state state = FState;
    std::array<unsigned char, crypto_generichash_BYTES_MAX> value;
    crypto_generichash_final(&state, value.data(), value.size());
    return value;
}

TVerdict Verify(std::span<const unsigned char> package, std::string_view signature,
                const TPublicKey& key, std::string* trustedComment) {
    if (!SodiumReady())
        return TVerdict::BadSignature;
    const std::optional<TSignature> parsed = Parse(signature);
    if (!parsed)
        return TVerdict::Malformed;
    if (!parsed->Prehashed)
        return Check(*parsed, package, key, trustedComment);
    TDigest digest;
    digest.Update(package.data(), package.size());
    return Check(*parsed, digest.Value(), key, trustedComment);
}

TVerdict VerifyFile(const std::string& path, std::string_view signature, const TPublicKey& key,
                    const TDigest* digest, std::string* trustedComment) {
    if (!SodiumReady())
        return TVerdict::BadSignature;
    const std::optional<TSignature> parsed = Parse(signature);
    if (!parsed)
        return TVerdict::Malformed;
    // CheckSignature compares the ids too, but testing here spares reading a file signed with
    // another key, and gives OtherKey even when the file cannot be opened.
    if (parsed->KeyId != key.KeyId)
        return TVerdict::OtherKey;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return TVerdict::BadSignature;
    const qint64 size = file.size();
    // Only the byte count is compared, so the caller must have fed the digest from this very file.
    if (parsed->Prehashed && digest && digest->Size() == static_cast<std::uint64_t>(size))
        return Check(*parsed, digest->Value(), key, trustedComment);
    if (parsed->Prehashed) {
        TDigest own;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const qint64 n = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (n < 0)
                return TVerdict::BadSignature;
            if (n == 0)
                break;
            own.Update(buffer.data(), static_cast<std::size_t>(n));
        }
        // A file that grew or shrank during the reading gives a count other than the size taken at
        // the start.
        if (own.Size() != static_cast<std::uint64_t>(size))
            return TVerdict::BadSignature;
        return Check(*parsed, own.Value(), key, trustedComment);
    }
    // The legacy form signs the bytes themselves: Ed25519 needs them all at once.
    if (size == 0)
        return Check(*parsed, {}, key, trustedComment);
    // The mapping lives as long as file, which outlasts the Check below. Size is above zero here,
    // as an empty range cannot be mapped.
    const uchar* bytes = file.map(0, size);
    if (!bytes)
        return TVerdict::BadSignature;
    return Check(*parsed, {bytes, static_cast<std::size_t>(size)}, key, trustedComment);
}

// For "a.zip", 12 and 3 the result is "file:a.zip", "id:12" and "product:3" with one tab between
// them and nothing after the last.
std::string EntryComment(std::string_view fileName, int updateNumber, int productId) {
    std::string comment = "file:";
    comment += fileName;
    comment += "\tid:" + std::to_string(updateNumber);
    comment += "\tproduct:" + std::to_string(productId);
    return comment;
}

} // namespace PackageSignature
