/*
 * Turns backslashes into slashes before testing for a leading slash, so \data is returned as /data
 * while C:\data reads as empty.
 */
#include "common/RegistryPath.h"

#include "common/Cp932.h"
#include "platform/Registry.h"

QString ReadRegistryPath(const QString& key, const QString& name) {
    std::string value;
    Registry::ReadValue(Cp932::Encode(key).toStdString(), Cp932::Encode(name).toStdString(), value);
    const QString path = Cp932::Decode(QByteArray::fromStdString(value)).replace(u'\\', u'/');
    return path.startsWith(u'/') ? path : QString();
}
