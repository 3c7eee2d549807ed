#pragma once

#include <QString>

class TIniFile;

// The proxy every request of the tool goes through, from the section "Proxy" of "Setting.ini":
//
//   [Proxy]
//   Address=http://proxy.example.jp:8080
//   User=name
//   Password=QXDP1:...   protected as UserPW is; a password written there by hand in the clear
//                        is taken as it stands and protected at the next save
//
// Without an address the environment's proxy variables apply, as libcurl reads them.
struct TRequestProxy {
    QString Address;
    QString User;
    QString Password;

    bool Configured() const { return !Address.isEmpty(); }
    // Reads the section; the password stays empty when a protected value cannot be opened.
    void Read(const TIniFile& ini);
    // Writes the password back protected when the section names one. False when it could not be
    // protected (the key file is damaged): the stored value is then left as it was.
    bool WritePassword(TIniFile& ini) const;
};

// The process's proxy, read by every request (TCurlRequest) and by the browsers; any thread.
void SetRequestProxy(const TRequestProxy& proxy);
TRequestProxy RequestProxy();

// What the user is told when the proxy refused the credentials (HTTP 407).
QString ProxyRefusedMessage();
