#pragma once

#include "common/InetAccess.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class RefServer;

// nginx (Debian's nginx-light) as a TLS front of a reference server, from a configuration of the
// test's own (scripts/lib/tls.sh, which scripts/run uses too): a test certificate authority and
// its certificates are made afresh by openssl in a temporary folder, one loopback port per
// certificate, every request passed on to the server as it came. Stopped with the object.
// Throws std::runtime_error when the certificates cannot be made or nginx does not start
// (scripts/setup installs it).
class TTlsFront {
public:
    enum class TCertificate {
        Good,      // signed by the test CA for 127.0.0.1 and localhost
        Untrusted, // the same names, signed by itself
        Expired,   // signed by the test CA for the same names, valid only in 2020
        OtherHost, // signed by the test CA for update.example.jp only
    };

    explicit TTlsFront(const RefServer& server);
    ~TTlsFront();
    TTlsFront(const TTlsFront&) = delete;
    TTlsFront& operator=(const TTlsFront&) = delete;

    // "https://127.0.0.1:PORT" of the port showing the certificate, without a trailing "/".
    QString BaseUrl(TCertificate certificate = TCertificate::Good) const;
    // The test CA's certificate (PEM): what [Servers] CAFile names for these addresses.
    QString CaFile() const;

private:
    bool Launch(const RefServer& server);
    void Stop();

    QTemporaryDir FDir;
    QProcess FProcess;
    quint16 FPorts[4] = {};
};

// The CA file every request of the tool trusts (SetRequestCaFile), for a scope's length.
class TScopedCaFile {
public:
    explicit TScopedCaFile(const QString& path) : FOld(RequestCaFile()) { SetRequestCaFile(path); }
    ~TScopedCaFile() { SetRequestCaFile(FOld); }
    TScopedCaFile(const TScopedCaFile&) = delete;
    TScopedCaFile& operator=(const TScopedCaFile&) = delete;

private:
    QString FOld;
};
