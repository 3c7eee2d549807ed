#pragma once

#include <QString>

// Builds a request address: base address and path, then "?key=value&key=value..." in the order
// the keys are added. Keys are written as they are; every value is percent-encoded from its
// code page 932 bytes, leaving the unreserved characters (letters, digits, "-", ".", "_", "~")
// as they are, so that ordinary values read exactly as typed while "&", "#", "+", "%" or a
// blank inside a value reach the server intact.
class TRequestUrl {
public:
    explicit TRequestUrl(const QString& baseAndPath);
    TRequestUrl& Add(const QString& key, const QString& value);
    const QString& Text() const { return FText; }

    static QString EncodeValue(const QString& value);

private:
    QString FText;
    bool FHasQuery = false;
};
