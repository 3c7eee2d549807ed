#include "app/ui/SingleInstance.h"

#include "app/CommandLine.h"
#include "common/MessageBox.h"
#include "platform/NamedMutex.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr int kConnectMs = 1000;
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");

} // namespace

TSingleInstance::TSingleInstance() : FMutex(std::make_unique<NamedMutex>(kMutexName)) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::IsFirst() const {
    return FMutex->Held();
}

QString TSingleInstance::SocketPath() {
    return QString::fromStdString(RuntimeObjectPath(kMutexName, ".socket"));
}

bool TSingleInstance::Listen(std::function<void()> raise) {
    const QString path = SocketPath();
    if (!IsFirst() || path.isEmpty())
        return false;
    FRaise = std::move(raise);
    // Holding the mutex makes this the only copy: a socket left by a copy that died is stale.
    QLocalServer::removeServer(path);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = FServer->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(kRaiseRequest.trimmed()) && FRaise)
                    FRaise();
                peer->disconnectFromServer();
            });
        }
    });
    return FServer->listen(path);
}

int TSingleInstance::RunAsSecondInstance() {
    // A command-line run has no window to raise: the box says what holds the tool.
    if (MutexExists(CommandLine::kCommandLineMutexName)) {
        ShowMessageBox(QStringLiteral("コマンドラインでアップデートを実行中です。\r\n"
                                      "終了してから起動してください。"),
                       QStringLiteral("起動チェック"), miWarning, mbOK, mrOK);
        return 0;
    }
    ShowMessageBox(QStringLiteral("QXアップデート＆サポートツールは既に起動しています。"),
                   QStringLiteral("起動チェック"), miWarning, mbOK, mrOK);
    const QString path = SocketPath();
    if (!path.isEmpty()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // No answer (the first copy is still starting or is closing): nothing is raised.
        if (socket.waitForConnected(kConnectMs)) {
            socket.write(kRaiseRequest);
            socket.waitForBytesWritten(kConnectMs);
            socket.disconnectFromServer();
        }
    }
    return 0;
}
