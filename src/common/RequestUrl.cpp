/*
 * Appends each pair to one growing string; a flag, not a look at the text, chooses "?" or "&", so
 * the base must carry no query.
 */
#include "common/RequestUrl.h"

#include "common/Cp932.h"

TRequestUrl::TRequestUrl(const QString& baseAndPath) : FText(baseAndPath) {}

TRequestUrl& TRequestUrl::Add(const QString& key, const QString& value) {
    FText += FHasQuery ? u'&' : u'?';
    FHasQuery = true;
    FText += key;
    FText += u'=';
    FText += EncodeValue(value);
    return *this;
}

QString TRequestUrl::EncodeValue(const QString& value) {
    return QString::fromLatin1(Cp932::Encode(value).toPercentEncoding("/:"));
}
