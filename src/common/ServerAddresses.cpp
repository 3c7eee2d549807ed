#include "common/ServerAddresses.h"

#include "common/Cp932.h"
#include "platform/IniFile.h"

namespace {

const char* const kSection = "Servers";

// A blank value (a quoted blank survives the reader's trimming) counts as missing: it must
// never replace a build-time default, least of all turn off a compiled-in package key.
void ReadKey(const TIniFile& ini, const char* key, QString& target) {
    const QString value =
        Cp932::Decode(QByteArray::fromStdString(ini.ReadString(kSection, key, std::string())))
            .trimmed();
    if (!value.isEmpty())
        target = value;
}

} // namespace

TServerAddresses::TServerAddresses()
    : AccountServer(QStringLiteral(QX_DEFAULT_ACCOUNT_SERVER)),
      UpdateServer(QStringLiteral(QX_DEFAULT_UPDATE_SERVER)),
      DownloadServer(QStringLiteral(QX_DEFAULT_DOWNLOAD_SERVER)),
      SupportPagesServer(QStringLiteral(QX_DEFAULT_SUPPORT_PAGES_SERVER)),
      RemoteSupportPage(QStringLiteral(QX_DEFAULT_REMOTE_SUPPORT_PAGE)),
      PackageKey(QStringLiteral(QX_PACKAGE_PUBLIC_KEY)) {}

void TServerAddresses::Read(const TIniFile& ini) {
    ReadKey(ini, "Account", AccountServer);
    ReadKey(ini, "Update", UpdateServer);
    ReadKey(ini, "Download", DownloadServer);
    ReadKey(ini, "SupportPages", SupportPagesServer);
    ReadKey(ini, "RemoteSupport", RemoteSupportPage);
    ReadKey(ini, "PackageKey", PackageKey);
    ReadKey(ini, "CAFile", CAFile);
}
