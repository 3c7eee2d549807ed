#include "common/Cp932.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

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
    thread_local Converter toUtf16("UTF-16LE", "CP932");
    return toUtf16.Decode(data, static_cast<size_t>(size));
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
