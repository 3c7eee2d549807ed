#pragma once

#include <QString>

// A folder or file path as the registry store holds it, decoded from code page 932 and with "/"
// for "\". A path that is not absolute here (a drive letter, a relative name) would be taken
// from the working folder, so it reads as empty, as does a missing value.
QString ReadRegistryPath(const QString& key, const QString& name);
