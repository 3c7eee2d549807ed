/*
 * Completes folder names with a slash and converts paths between text and bytes through Qt's file
 * name encoding.
 */
#include "common/FilePath.h"

#include <QFile>

QString WithSlash(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
