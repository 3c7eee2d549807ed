/*
 * Loads the proxy settings from an ini file, writes the password back protected, and holds one
 * process-wide copy behind a lock. Reading fills only the object it is called on; SetRequestProxy
 * makes it the one that RequestProxy hands out.
 */
#include "common/RequestProxy.h"

#include "common/Cp932.h"
#include "platform/DataProtection.h"
#include "platform/IniFile.h"

#include <exception>
#include <mutex>

namespace {

const std::string kSection = "Proxy";

std::mutex proxyLock;
TRequestProxy currentProxy;

QString Text(const TIniFile& ini, const char* key) {
    return Cp932::Decode(QByteArray::fromStdString(ini.ReadString(kSection, key, std::string())))
        .trimmed();
}

} // namespace

void TRequestProxy::Read(const TIniFile& ini) {
    Address = Text(ini, "Address");
    User = Text(ini, "User");
    const std::string stored = ini.ReadString(kSection, "Password", std::string());
    std::string plain;
    // The order matters: a value that bears the prefix but cannot be opened must not fall through
    // to the last branch, where its protected text would be taken as the password.
    if (DataProtection::UnprotectText(stored, plain))
        Password = QString::fromStdString(plain);
    else if (stored.rfind(DataProtection::Prefix, 0) == 0)
        Password.clear();
    else
        Password = Cp932::Decode(QByteArray::fromStdString(stored));
}

bool TRequestProxy::WritePassword(TIniFile& ini) const {
    // Also the case after Read could not open a protected value: the stored text stays untouched.
    if (Password.isEmpty())
        return true;
    try {
        ini.WriteString(kSection, "Password", DataProtection::ProtectText(Password.toStdString()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SetRequestProxy(const TRequestProxy& proxy) {
    std::lock_guard<std::mutex> guard(proxyLock);
    currentProxy = proxy;
}

TRequestProxy RequestProxy() {
    // Returns a copy made under the lock, so address, user and password belong together.
    std::lock_guard<std::mutex> guard(proxyLock);
    return currentProxy;
}

QString ProxyRefusedMessage() {
    return QStringLiteral("プロキシサーバーが認証を拒否しました（407）。\r\n"
                          "Setting.ini の [Proxy] のユーザー名とパスワードを確認してください。");
}
