#include "common/Convert.h"

#include <QLocale>
#include <cmath>

EConvertError::EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}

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
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = t.toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' は正しいブール値ではありません").arg(text));
    return number != 0;
}

double StrToFloat(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw EConvertError(QStringLiteral("'%1' は正しい浮動小数点値ではありません").arg(text));
    return value;
}

QString FloatToStr(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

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
