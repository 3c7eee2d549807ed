/*
 * Screens what the user typed and attached before a send begins. The address test works by shape
 * alone: it cuts at the first "@", judges the domain by its first dot, then puts both halves
 * through the same character filter. Folder sizes come from a recursive walk summed in 64-bit
 * integers and turned into a double only at the end.
 */
#include "inquiry/InquiryChecks.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>

bool IsMailAddressChars(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = u == u'-' || u == u'.' || u == u'_' || (u >= u'0' && u <= u'9') ||
                             (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!allowed)
            return false;
    }
    return true;
}

bool IsValidMailAddress(const QString& address) {
    const qsizetype at = address.indexOf(u'@');
    if (at < 0 || address.contains(QStringLiteral("..")))
        return false;
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    if (local.isEmpty() || domain.size() < 4)
        return false;
    // For "a.co" dot is 2 and the limit 4 - 2 = 2, so it passes; "abc.d" gives 4 against 3 and is
    // refused.
    const qsizetype dot = domain.indexOf(u'.') + 1; // 1-based, 0 when there is none
    if (dot < 2 || dot > domain.size() - 2)
        return false;
    return IsMailAddressChars(local) && IsMailAddressChars(domain);
}

double GetFileSizeBytes(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? double(info.size()) : 0;
}

namespace {

std::uint64_t FolderBytes(const QString& folder) {
    std::uint64_t total = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // isDir() follows links, so a link to a folder arrives here too and needs the separate
        // isSymLink() test.
        if (entry.isDir()) {
            if (!entry.fileName().startsWith(u'.') && !entry.isSymLink())
                total += FolderBytes(entry.filePath());
        } else {
            total += std::uint64_t(entry.size());
        }
    }
    return total;
}

} // namespace

double GetFolderSizeBytes(const QString& folder) {
    return double(FolderBytes(folder));
}
