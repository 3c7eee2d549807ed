/*
 * Converts whole strings between UTF-8 and code page 932 with iconv. Both public functions pass
 * their encoding names and replacement text to Convert, which opens a converter for that one call
 * and closes it at the end. Bad input does not stop the conversion; only an encoding iconv does
 * not know throws.
 */
#include "platform/Utf8Text.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace {

std::string Convert(const char* to, const char* from, const std::string& text,
                    const std::string& replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* dst = buffer;
        size_t outLeft = sizeof buffer;
        // iconv moves in and inLeft past what it has converted, so after E2BIG (buffer full) the
        // loop goes on from there with an emptied buffer.
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: one character that does not convert, or a sequence cut short. A
        // whole UTF-8 character is skipped when its length can be read, else one byte.
        size_t skip = 1;
        const unsigned char lead = static_cast<unsigned char>(*in);
        if (std::string(from) == "UTF-8")
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        skip = std::min(skip, inLeft);
        // Ends the skip before the first byte that is no continuation byte: for E3 41 42 it falls
        // from 3 to 1, so the "A" is still converted.
        for (size_t i = 1; i < skip; ++i)
            if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80)
                skip = i;
        out += replacement;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

} // namespace

namespace Utf8Text {

std::string ToCp932(const std::string& utf8) {
    return Convert("CP932", "UTF-8", utf8, "?");
}

std::string FromCp932(const std::string& cp932) {
    return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD");
}

} // namespace Utf8Text
