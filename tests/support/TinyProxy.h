#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// tinyproxy on a free loopback port with one Basic-authentication account, from a configuration
// of the test's own; stopped with the object. Throws std::runtime_error when it does not start
// (scripts/setup installs it).
class TTinyProxy {
public:
    // With an upstream ("127.0.0.1:PORT"), every request goes on to it whatever its host, so a
    // page can be asked for under a name that is no loopback name and that nobody resolves.
    TTinyProxy(const QString& user, const QString& password, const QString& upstream = {});
    ~TTinyProxy();
    TTinyProxy(const TTinyProxy&) = delete;
    TTinyProxy& operator=(const TTinyProxy&) = delete;

    QString Address() const;
    QString LogPath() const;
    // The requests the proxy received whose request line holds the text (a request refused for
    // its credentials counts too).
    int Requests(const QString& text) const;

private:
    QTemporaryDir FDir;
    quint16 FPort = 0;
    QProcess FProcess;
};
