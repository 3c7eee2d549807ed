#pragma once

#include <QString>
#include <stdexcept>

// A text that should hold a number, Boolean or date and does not. Carries the message the
// general error handler shows.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

namespace Convert {

// Decimal integer with optional sign and surrounding blanks; "$" or "0x" prefixes hexadecimal.
// Throws EConvertError otherwise, also on overflow of 32 bits.
int StrToInt(const QString& text);
// As StrToInt, but gives fallback instead of throwing.
int StrToIntDef(const QString& text, int fallback);
// "True"/"False" in any letter case, or a number (0 is false). Throws EConvertError otherwise.
bool StrToBool(const QString& text);
// As StrToBool, but gives fallback instead of throwing (and builds no message, which for a long
// text would cost more than the reading).
bool StrToBoolDef(const QString& text, bool fallback);
// Decimal number with "." as separator. Throws EConvertError otherwise.
double StrToFloat(const QString& text);
// The shortest decimal form with at most 15 significant digits ("1.5", "12", "0.1"; a sum
// such as 12.5 + 0.01 + 45.25 + 8 gives "65.76", not its last binary digits).
QString FloatToStr(double value);

} // namespace Convert

namespace Convert {
// Removes blanks and control characters (code points up to U+0020) at both ends.
QString Trim(const QString& text);
} // namespace Convert
