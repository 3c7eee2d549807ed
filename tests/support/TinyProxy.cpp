/*
 * Runs a tinyproxy process for a test and counts what passed through it. The constructor picks a
 * port, writes the configuration into the object's temporary folder, starts the program and
 * returns only once the port accepts connections. Requests are then counted from the log that this
 * configuration names, so the log path must be the same in both places.
 */
#include "support/TinyProxy.h"

#include "support/FileBytes.h"
#include "support/RefServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <stdexcept>
#include <unistd.h>

TTinyProxy::TTinyProxy(const QString& user, const QString& password, const QString& upstream) {
    if (!FDir.isValid())
        throw std::runtime_error("no temporary folder");
    FPort = static_cast<quint16>(QUrl(RefServer::ClosedPortUrl()).port());
    // The three-argument arg() fills %2 to %4 in one pass, so a "%4" inside the password stays as
    // it is.
    WriteFile(
        FDir.filePath("tinyproxy.conf"),
        QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\n"
                       "Allow 127.0.0.1\nBasicAuth %2 %3\nLogLevel Connect\n"
                       "LogFile \"%4\"\n")
                .arg(FPort)
                .arg(user, password, LogPath())
                .toUtf8() +
            (upstream.isEmpty() ? QByteArray() : "Upstream http " + upstream.toUtf8() + '\n'));
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (program.isEmpty())
        throw std::runtime_error("tinyproxy is not installed (scripts/setup installs it)");
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -d tinyproxy stays in the foreground, so FProcess is the proxy itself and the
    // destructor's terminate() reaches it.
    FProcess.start(program,
                   {QStringLiteral("-d"), QStringLiteral("-c"), FDir.filePath("tinyproxy.conf")});
    const QDeadlineTimer deadline(10000);
    // start() returns before the proxy listens, so the port is polled every 50 ms, for up to 10
    // seconds.
    while (!RefServer::PortAccepts(FPort)) {
        if (deadline.hasExpired() || FProcess.state() == QProcess::NotRunning)
            throw std::runtime_error("tinyproxy did not start");
        QThread::msleep(50);
    }
}

TTinyProxy::~TTinyProxy() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

QString TTinyProxy::Address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

QString TTinyProxy::LogPath() const {
    return FDir.filePath("tinyproxy.log");
}

// Reads the whole log again on each call. A line counts once, however often it holds the text, and
// an empty text counts every request line.
int TTinyProxy::Requests(const QString& text) const {
    int count = 0;
    for (const QString& line : QString::fromUtf8(ReadBytes(LogPath())).split(u'\n'))
        count += line.contains(QStringLiteral("Request (file descriptor")) && line.contains(text)
                     ? 1
                     : 0;
    return count;
}
