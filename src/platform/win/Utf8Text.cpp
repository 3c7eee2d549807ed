#include "platform/Utf8Text.h"

#include "platform/win/WinText.h"

namespace Utf8Text {

// The system's conversions already replace as the header says.
std::string ToCp932(const std::string& utf8) {
    return WinText::ToCp932(WinText::FromUtf8(utf8));
}

std::string FromCp932(const std::string& cp932) {
    return WinText::ToUtf8(WinText::FromCp932(cp932));
}

} // namespace Utf8Text
