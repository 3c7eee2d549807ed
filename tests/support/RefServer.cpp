/*
 * Runs a php -S server on a loopback port over a temporary data folder, and lets tests put files
 * into that folder and read its logs. The constructor fills the folder and launches php on a port
 * found free; Stop and Restart then act on that process while the folder and port stay the same.
 * Files are written through WriteBytes, which, when signPackages_ is set, also signs packages with
 * minisign, taking the signed comment from the matching entry of filelist.txt. Failures to launch,
 * write or sign are thrown as std::runtime_error.
 */
#include "support/RefServer.h"

#include "common/Convert.h"
#include "common/Cp932.h"
#include "update/FileList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kLaunchAttempts = 3;
constexpr int kStartWaitMs = 10000;
constexpr int kPollMs = 20;
constexpr int kStopWaitMs = 5000;

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the system had free a moment ago: bound to port 0, read back, released.
quint16 FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("RefServer: no socket for finding a free port");
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    // Checked after the close, so that throwing does not leak the descriptor.
    if (!ok)
        throw std::runtime_error("RefServer: cannot bind a loopback socket");
    return ntohs(address.sin_port);
}

// A completed connect is enough: the kernel finishes the handshake for a listening socket before
// the server has accepted anything.
bool Accepts(quint16 port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = Loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// QFile::copy does not overwrite, so a target that already exists makes this throw. Empty folders
// are not carried over, since the walk yields files.
void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString source = it.next();
        QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            throw std::runtime_error("RefServer: cannot copy " + source.toStdString());
    }
}

} // namespace

RefServer::RefServer(Data data) : root_(QDir::tempPath() + "/qx-refserver-XXXXXX") {
    if (!root_.isValid() || !QDir().mkpath(DataDir()))
        throw std::runtime_error("RefServer: cannot create a temporary data folder");
    if (data == Data::Sample)
        CopyTree(QStringLiteral(QX_SERVER_DIR "/sample"), DataDir());

    // Another process may take the port between FreePort and the server's bind: try again.
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt)
        if (Launch(FreePort()))
            return;
    // Each start truncates server.log, so the message carries the output of the last attempt.
    QFile log(root_.filePath("server.log"));
    log.open(QIODevice::ReadOnly);
    throw std::runtime_error("RefServer: php -S did not accept connections; its output:\n" +
                             log.readAll().toStdString());
}

// Done in the destructor's body, before the members go, so php has been stopped by the time the
// temporary folder is removed.
RefServer::~RefServer() {
    Stop();
}

// Returns false when php exits early or does not answer in time, so the constructor can try
// another port. Throws when php cannot be started at all, as another port would not help then.
// port_ changes only on success.
bool RefServer::Launch(quint16 port) {
    QString server = QStringLiteral(QX_SERVER_DIR);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QX_SERVER_DATA", DataDir());
    env.insert("PHP_CLI_SERVER_WORKERS", "4");
    process_.setProcessEnvironment(env);
    // The server logs every request; a file takes it, as nobody drains a pipe during a test.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(root_.filePath("server.log"));
    // Its own process group, so that stopping reaches the forked workers too.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    // Limits sized for the largest inquiry post (see server/README.md); the router caps every
    // other request's memory itself.
    process_.start("php", {"-d", "output_buffering=0", "-d", "post_max_size=150M", "-d",
                           "memory_limit=512M", "-S", QString("127.0.0.1:%1").arg(port), "-t",
                           server, server + "/router.php"});
    if (!process_.waitForStarted())
        throw std::runtime_error("RefServer: cannot run php: " +
                                 process_.errorString().toStdString());
    // waitForFinished doubles as the pause between probes: 10000 / 20 gives up to 500 of them, and
    // it returns early when php exits, for example because the port was taken.
    for (int waited = 0; waited < kStartWaitMs; waited += kPollMs) {
        if (Accepts(port)) {
            port_ = port;
            return true;
        }
        if (process_.waitForFinished(kPollMs))
            return false;
    }
    Stop();
    return false;
}

void RefServer::Stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // Taken before the waits: processId() is 0 once the process has finished, and kill with a
    // group of 0 would signal the caller's own group.
    pid_t group = static_cast<pid_t>(process_.processId());
    ::kill(-group, SIGTERM);
    if (!process_.waitForFinished(kStopWaitMs)) {
        ::kill(-group, SIGKILL);
        process_.waitForFinished(kStopWaitMs);
    }
    // Workers that outlived the main server process; a signal is delivered after kill()
    // returns, so wait until none of them holds the listening socket any more.
    ::kill(-group, SIGKILL);
    // port_ is 0 until a launch has succeeded, and then there is nothing to probe. Otherwise up to
    // 5000 / 20 = 250 probes are made, and running out of them is not reported.
    for (int waited = 0; port_ != 0 && Accepts(port_) && waited < kStopWaitMs; waited += kPollMs)
        ::usleep(kPollMs * 1000);
}

// Reuses the old port so that addresses taken from BaseUrl before the restart stay valid. For the
// same reason there is one attempt and no fallback to another port.
void RefServer::Restart() {
    Stop();
    const quint16 port = port_;
    if (!Launch(port))
        throw std::runtime_error("RefServer: cannot start again on port " + std::to_string(port));
}

QString RefServer::BaseUrl() const {
    return QString("http://127.0.0.1:%1").arg(port_);
}

QString RefServer::DataDir() const {
    return root_.filePath("data");
}

// Goes through WriteBytes, so text files are replaced whole and trigger signing in the same way as
// raw bytes.
void RefServer::WriteCp932(const QString& relativePath, const QString& text) const {
    WriteBytes(relativePath, Cp932::Encode(text));
}

void RefServer::WriteBytes(const QString& relativePath, const QByteArray& bytes) const {
    // Replaced whole (written aside, then renamed), as the server may be reading it right now.
    QString path = DataDir() + "/" + relativePath;
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("RefServer: cannot write " + path.toStdString());
    // The file is already committed here, which signing needs, as minisign reads it from disk.
    if (!signPackages_)
        return;
    // A new list can change the id or product of a package already present, so those packages are
    // signed again. Names without a file yet are skipped; they get their signature when the
    // package is written.
    if (relativePath == QStringLiteral("filelist.txt")) {
        // The packages it names are bound to their entries now, whichever came first.
        for (const auto& [name, comment] : EntryComments()) {
            const QString package = DataDir() + QStringLiteral("/packages/") + name;
            if (QFileInfo(package).isFile())
                SignPackage(QStringLiteral("packages/") + name, comment);
        }
        return;
    }
    // A .minisig written by a test is left as it is, so a test can put its own signature in place
    // of the generated one.
    if (!relativePath.startsWith(QStringLiteral("packages/")) ||
        relativePath.endsWith(QStringLiteral(".minisig")))
        return;
    // Only the last path component is looked up: packages/sub/a.zip matches an entry named a.zip.
    const QString name = QFileInfo(path).fileName();
    const std::map<QString, QString> comments = EntryComments();
    const auto entry = comments.find(name);
    // Without an entry the comment holds just the name, such as file:a.zip, until a list naming
    // the package is written.
    SignPackage(relativePath,
                entry != comments.end() ? entry->second : QStringLiteral("file:") + name);
}

std::map<QString, QString> RefServer::EntryComments() const {
    std::map<QString, QString> comments;
    QFile list(DataDir() + QStringLiteral("/filelist.txt"));
    if (!list.open(QIODevice::ReadOnly))
        return comments;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    for (const QString& line : Cp932::Decode(list.readAll()).split(lineEnd, Qt::SkipEmptyParts)) {
        TFileElement entry;
        try {
            if (!entry.ParseText(line))
                continue;
        } catch (const EConvertError&) {
            continue; // a line the server never sends
        }
        // Written out here rather than taken from the tool, so that the two are compared.
        comments.emplace(entry.FFileName, QStringLiteral("file:%1\tid:%2\tproduct:%3")
                                              .arg(entry.FFileName)
                                              .arg(entry.FID)
                                              .arg(entry.FSoftID));
    }
    return comments;
}

// Puts the signature beside the package, under the same name with .minisig appended. An empty
// trustedComment leaves out -t, so minisign supplies its default comment.
void RefServer::SignPackage(const QString& relativePath, const QString& trustedComment) const {
    const QString path = DataDir() + "/" + relativePath;
    QStringList arguments{QStringLiteral("-S"),
                          QStringLiteral("-s"),
                          QStringLiteral(QX_SERVER_DIR "/sample/keys/test.key"),
                          QStringLiteral("-m"),
                          path,
                          QStringLiteral("-x"),
                          path + QStringLiteral(".minisig")};
    if (!trustedComment.isEmpty())
        arguments << QStringLiteral("-t") << trustedComment;
    QProcess sign;
    sign.start(QStringLiteral("minisign"), arguments);
    // waitForFinished also returns false when minisign could not be started, so a missing tool
    // ends in the same exception as a failed signing.
    if (!sign.waitForFinished(30000) || sign.exitStatus() != QProcess::NormalExit ||
        sign.exitCode() != 0)
        throw std::runtime_error("RefServer: cannot sign " + path.toStdString() + ": " +
                                 sign.readAllStandardError().toStdString());
}

// A minisign public key file has a comment on its first line and the key on its second. value(1)
// picks the second, and gives an empty result when the file is shorter.
QString RefServer::TestPackageKey() {
    QFile pub(QStringLiteral(QX_SERVER_DIR "/sample/keys/test.pub"));
    return pub.open(QIODevice::ReadOnly) ? QString::fromLatin1(pub.readAll().split('\n').value(1))
                                         : QString();
}

// FreePort has released the port again, so connections to it are refused unless another process
// takes it meanwhile.
QString RefServer::ClosedPortUrl() {
    return QString("http://127.0.0.1:%1").arg(FreePort());
}

// False also when no socket can be created, so a false result alone does not prove the port
// closed.
bool RefServer::PortAccepts(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A log that does not exist yet and an empty one both give an empty list.
QStringList RefServer::LogLines(const QString& name) const {
    QFile file(DataDir() + QStringLiteral("/log/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
