#include "common/Convert.h"

#include <QLocale>
#include <charconv>
#include <cmath>

EConvertError::EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

// False when the trimmed text holds a character that no number QString::toDouble reads can
// hold (it reads digits, sign, point, exponent, "inf" and "nan"). Qt's conversion copies the
// whole text character by character before it looks at any of them, which makes a long line
// of text (an error page, a hostile reply) cost far more than reading it did.
bool MayBeNumber(const QString& trimmed) {
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if ((u < u'0' || u > u'9') && !QStringView(u"+-.eEiInNfFaA").contains(c))
            return false;
    }
    return true;
}

// A plain decimal (digits, at most one point with digits on both sides) read without Qt's
// conversion, which costs thousands of instructions a number (a fifth of loading a large history).
// Both round correctly, so the value is the one Qt would read.
bool ReadPlainDecimal(const QString& trimmed, double& value) {
    constexpr qsizetype kMaxLength = 64;
    const qsizetype length = trimmed.size();
    if (length == 0 || length > kMaxLength)
        return false;
    char ascii[kMaxLength];
    bool point = false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t u = trimmed.at(i).unicode();
        if (u >= u'0' && u <= u'9') {
            ascii[i] = static_cast<char>(u);
        } else if (u == u'.' && !point && i > 0 && i + 1 < length) {
            point = true;
            ascii[i] = '.';
        } else {
            return false;
        }
    }
    const auto [end, error] = std::from_chars(ascii, ascii + length, value);
    return error == std::errc() && end == ascii + length;
}

bool ReadBool(const QString& text, bool& value) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    bool ok = false;
    const double number = MayBeNumber(t) ? t.toDouble(&ok) : 0;
    value = number != 0;
    return ok;
}

} // namespace

namespace Convert {

int StrToInt(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong value = 0;
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&ok, 16);
    else
        value = t.toLongLong(&ok, 10);
    if (!ok || value < INT32_MIN || value > INT32_MAX)
        throw EConvertError(QStringLiteral("'%1' は正しい整数値ではありません").arg(text));
    return static_cast<int>(value);
}

int StrToIntDef(const QString& text, int fallback) {
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return fallback;
    }
}

bool StrToBool(const QString& text) {
    bool value = false;
    if (!ReadBool(text, value))
        throw EConvertError(QStringLiteral("'%1' は正しいブール値ではありません").arg(text));
    return value;
}

bool StrToBoolDef(const QString& text, bool fallback) {
    bool value = false;
    return ReadBool(text, value) ? value : fallback;
}

double StrToFloat(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    double value = 0;
    if (ReadPlainDecimal(t, value))
        return value;
    value = MayBeNumber(t) ? t.toDouble(&ok) : 0;
    if (!ok || !std::isfinite(value))
        throw EConvertError(QStringLiteral("'%1' は正しい浮動小数点値ではありません").arg(text));
    return value;
}

QString FloatToStr(double value) {
    return QString::number(value, 'g', 15);
}

} // namespace Convert

namespace Convert {

QString Trim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace Convert
