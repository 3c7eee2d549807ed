#pragma once

#include <string>

// UTF-8 and code page 932 for the Qt-free layer, which cannot use the codec module: an INI
// file that an editor saved as UTF-8 with a byte order mark is read and written in its own
// encoding while the layer works on code page 932 bytes.
namespace Utf8Text {

// A character code page 932 cannot hold, and an invalid UTF-8 byte, become "?", as the
// system's own conversion to the ANSI code page does.
std::string ToCp932(const std::string& utf8);
// An invalid code page 932 byte becomes U+FFFD.
std::string FromCp932(const std::string& cp932);

} // namespace Utf8Text
