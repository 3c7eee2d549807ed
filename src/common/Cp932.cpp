#include "common/Cp932.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// One conversion descriptor per thread and direction: iconv_t is not thread-safe, and
// opening one per call would dominate the cost of reading large record files.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in to out; on an invalid or unmappable sequence calls onBad(in, inLeft, out),
    // which must consume input and may append replacement bytes.
    template <typename OnBad> QByteArray Run(const char* data, size_t size, OnBad onBad) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QByteArray out;
        out.resize(static_cast<qsizetype>(size * 2 + 16));
        char* in = const_cast<char*>(data);
        size_t inLeft = size;
        size_t used = 0;
        while (inLeft > 0) {
            char* dst = out.data() + used;
            size_t outLeft = static_cast<size_t>(out.size()) - used;
            size_t rc = iconv(cd_, &in, &inLeft, &dst, &outLeft);
            used = static_cast<size_t>(dst - out.data());
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else {
                out.resize(static_cast<qsizetype>(used));
                onBad(in, inLeft, out);
                used = static_cast<size_t>(out.size());
                out.resize(static_cast<qsizetype>(used + inLeft * 2 + 16));
            }
        }
        out.resize(static_cast<qsizetype>(used));
        return out;
    }

    // From code page 932 straight into the string's own UTF-16: one allocation, no copy. Every
    // byte, and every double-byte pair, gives at most one UTF-16 unit, so it never grows; an
    // invalid byte becomes U+FFFD.
    QString Decode(const char* data, size_t size) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QString out(static_cast<qsizetype>(size), Qt::Uninitialized);
        char* in = const_cast<char*>(data);
        size_t inLeft = size;
        size_t used = 0; // bytes
        while (inLeft > 0) {
            char* base = reinterpret_cast<char*>(out.data());
            char* dst = base + used;
            size_t outLeft = static_cast<size_t>(out.size()) * 2 - used;
            const size_t rc = iconv(cd_, &in, &inLeft, &dst, &outLeft);
            used = static_cast<size_t>(dst - base);
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
            } else if (outLeft < 2) {
                out.resize(out.size() + static_cast<qsizetype>(inLeft) + 1);
            } else {
                *reinterpret_cast<char16_t*>(dst) = u'\xFFFD';
                used += 2;
                ++in;
                --inLeft;
            }
        }
        out.resize(static_cast<qsizetype>(used / 2));
        return out;
    }

private:
    iconv_t cd_;
};

// The decoding of every single byte and every double-byte pair, read once from iconv itself, so
// that a table lookup gives exactly what iconv would: iconv's converter costs tens of
// nanoseconds a character, most of a large reply's decoding. Built on first use of a non-ASCII
// text; when iconv does anything the table cannot express, Usable stays false and iconv decodes.
class DecodeTable {
public:
    enum Kind : unsigned char { kSingle, kInvalid, kLead };

    DecodeTable() {
        const iconv_t cd = iconv_open("UTF-16LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        Usable = Build(cd);
        iconv_close(cd);
    }

    bool Usable = false;
    std::array<Kind, 256> Kinds{};
    std::array<char16_t, 256> Singles{};
    std::vector<char16_t> Pairs; // lead << 8 | trail; 0 for a pair iconv refuses

private:
    // One, two bytes through iconv: 1 with the unit, 0 refused as invalid with nothing read,
    // -1 incomplete, -2 anything else.
    static int Convert(iconv_t cd, const char* bytes, size_t size, char16_t& unit) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes);
        size_t inLeft = size;
        char16_t buffer[4];
        char* out = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        const size_t produced = sizeof buffer - outLeft;
        if (rc != static_cast<size_t>(-1))
            return inLeft == 0 && produced == 2 && rc == 0 ? (unit = buffer[0], 1) : -2;
        if (inLeft != size || produced != 0)
            return -2;
        return errno == EILSEQ ? 0 : errno == EINVAL ? -1 : -2;
    }

    bool Build(iconv_t cd) {
        Pairs.assign(65536, 0);
        for (int b = 0; b < 256; ++b) {
            const char single = static_cast<char>(b);
            char16_t unit = 0;
            switch (Convert(cd, &single, 1, unit)) {
            case 1:
                Kinds[b] = kSingle;
                Singles[b] = unit;
                break;
            case 0:
                Kinds[b] = kInvalid;
                break;
            case -1:
                Kinds[b] = kLead;
                for (int t = 0; t < 256; ++t) {
                    const char pair[2] = {single, static_cast<char>(t)};
                    switch (Convert(cd, pair, 2, unit)) {
                    case 1:
                        if (unit == 0)
                            return false;
                        Pairs[static_cast<size_t>(b << 8 | t)] = unit;
                        break;
                    case 0:
                        break;
                    default:
                        return false;
                    }
                }
                break;
            default:
                return false;
            }
        }
        return true;
    }
};

const DecodeTable* Table() {
    static std::once_flag once;
    static std::unique_ptr<DecodeTable> table;
    std::call_once(once, [] { table = std::make_unique<DecodeTable>(); });
    return table->Usable ? table.get() : nullptr;
}

// As iconv with one U+FFFD for each byte it refuses (an invalid byte, the lead byte of a pair
// it refuses, a lead byte at the end), by table.
QString DecodeByTable(const DecodeTable& table, const unsigned char* in, qsizetype size) {
    QString text(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const start = out;
    const unsigned char* const end = in + size;
    while (in != end) {
        const unsigned char b = *in;
        switch (table.Kinds[b]) {
        case DecodeTable::kSingle:
            *out++ = table.Singles[b];
            ++in;
            break;
        case DecodeTable::kInvalid:
            *out++ = u'\xFFFD';
            ++in;
            break;
        case DecodeTable::kLead: {
            const char16_t unit =
                in + 1 != end ? table.Pairs[static_cast<size_t>(b << 8 | in[1])] : 0;
            if (unit != 0) {
                *out++ = unit;
                in += 2;
            } else {
                *out++ = u'\xFFFD';
                ++in;
            }
            break;
        }
        }
    }
    text.resize(out - start);
    return text;
}

QString DecodeByIconv(const char* data, qsizetype size) {
    thread_local Converter toUtf16("UTF-16LE", "CP932");
    return toUtf16.Decode(data, static_cast<size_t>(size));
}

bool IsAscii(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

namespace Cp932 {

QString Decode(const char* data, qsizetype size) {
    if (IsAscii(data, size))
        return QString::fromLatin1(data, size);
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "decodes straight into QString's UTF-16");
    if (const DecodeTable* table = Table())
        return DecodeByTable(*table, reinterpret_cast<const unsigned char*>(data), size);
    return DecodeByIconv(data, size);
}

QString Decode(const QByteArray& bytes) {
    return Decode(bytes.constData(), bytes.size());
}

QByteArray Encode(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (IsAscii(utf8.constData(), utf8.size()))
        return utf8;
    thread_local Converter toCp932("CP932", "UTF-8");
    return toCp932.Run(utf8.constData(), static_cast<size_t>(utf8.size()),
                       [](char*& in, size_t& inLeft, QByteArray& out) {
                           out.append('?');
                           // skip one whole UTF-8 character
                           size_t n = 1;
                           while (n < inLeft && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80)
                               ++n;
                           in += n;
                           inLeft -= n;
                       });
}

} // namespace Cp932
