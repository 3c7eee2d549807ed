/*
 * Puts nginx with four TLS ports in front of a reference server. The constructor has the shell
 * script make the certificates once, then tries up to three launches, each with newly chosen ports
 * and a configuration made for them. A launch succeeds only when all four ports accept
 * connections; a failed one leaves no process running, so the next can reuse FProcess. The ports
 * keep the order of TCertificate from the script call to BaseUrl.
 */
#include "support/TlsFront.h"

#include "support/FileBytes.h"
#include "support/RefServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int kLaunchAttempts = 3;
constexpr int kStartWaitMs = 10000;
constexpr int kStopWaitMs = 5000;

quint16 FreePort() {
    return static_cast<quint16>(QUrl(RefServer::ClosedPortUrl()).port());
}

// Runs a function of scripts/lib/tls.sh with its arguments; its error output on failure.
void RunTlsScript(const QStringList& call) {
    // With bash -c the first argument after the command text becomes $0, here the script to
    // source, and the rest become "$@". A call of {"qx_tls_config", folder, "8080"} thus runs that
    // function with the folder and 8080.
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("bash"),
                QStringList{QStringLiteral("-c"), QStringLiteral(". \"$0\" && \"$@\""),
                            QStringLiteral(QX_SOURCE_DIR "/scripts/lib/tls.sh")} +
                    call);
    // A time-out of 60 seconds, a crash and a non-zero exit code all count as failure; merged
    // channels put both output streams into the message.
    if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit ||
        shell.exitCode() != 0)
        throw std::runtime_error("TTlsFront: " + call.first().toStdString() +
                                 " failed: " + shell.readAll().toStdString());
}

} // namespace

TTlsFront::TTlsFront(const RefServer& server) {
    if (!FDir.isValid())
        throw std::runtime_error("TTlsFront: no temporary folder");
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"})
            .isEmpty())
        throw std::runtime_error("TTlsFront: nginx is not installed (scripts/setup installs it)");
    RunTlsScript({QStringLiteral("qx_tls_certificates"), FDir.path()});
    // Another process may take a port between FreePort and nginx's bind: try again.
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt)
        if (Launch(server))
            return;
    throw std::runtime_error("TTlsFront: nginx did not start; its log:\n" +
                             ReadBytes(FDir.filePath("error.log")).toStdString());
}

TTlsFront::~TTlsFront() {
    Stop();
}

bool TTlsFront::Launch(const RefServer& server) {
    // The argument order is the folder, the reference server's port, then the four front ports as
    // they stand in FPorts.
    QStringList call{QStringLiteral("qx_tls_config"), FDir.path(),
                     QString::number(QUrl(server.BaseUrl()).port())};
    for (quint16& port : FPorts) {
        port = FreePort();
        call << QString::number(port);
    }
    RunTlsScript(call);
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.setStandardOutputFile(FDir.filePath("nginx.out"));
    // The -e file is the one the constructor quotes when every attempt has failed.
    FProcess.start(QStringLiteral("/usr/sbin/nginx"),
                   {QStringLiteral("-p"), FDir.path(), QStringLiteral("-c"),
                    FDir.filePath("nginx.conf"), QStringLiteral("-e"), FDir.filePath("error.log")});
    if (!FProcess.waitForStarted())
        return false;
    const QDeadlineTimer deadline(kStartWaitMs);
    for (;;) {
        bool all = true;
        for (quint16 port : FPorts)
            all = all && RefServer::PortAccepts(port);
        if (all)
            return true;
        // waitForFinished(50) is both the pause between two polls and the check for an early exit:
        // it returns true as soon as nginx ends, for example because a port was taken.
        if (deadline.hasExpired() || FProcess.waitForFinished(50)) {
            Stop();
            return false;
        }
    }
}

void TTlsFront::Stop() {
    // Launch may already have stopped the process before the destructor calls this.
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(kStopWaitMs)) {
        FProcess.kill();
        FProcess.waitForFinished(kStopWaitMs);
    }
}

QString TTlsFront::BaseUrl(TCertificate certificate) const {
    // The enumerator is the index: Expired is 2 and gives FPorts[2]. A new certificate kind needs
    // its place in the enum, the array and the script's arguments alike.
    return QStringLiteral("https://127.0.0.1:%1").arg(FPorts[static_cast<int>(certificate)]);
}

QString TTlsFront::CaFile() const {
    return FDir.filePath("ca.pem");
}
