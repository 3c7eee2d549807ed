#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>

// The reference maker server (server/router.php under PHP's built-in web server) on a free
// loopback port, serving a data folder of the test's own; see server/README.md for the
// endpoints, the data files and the fault modes. The server stops when the object is destroyed.
class RefServer {
public:
    enum class Data { Sample, Empty };

    // Copies server/sample into a fresh data folder (or leaves it empty) and starts the server.
    // Throws std::runtime_error, with the server's output, when it does not come up.
    explicit RefServer(Data data = Data::Sample);
    ~RefServer();
    RefServer(const RefServer&) = delete;
    RefServer& operator=(const RefServer&) = delete;

    // "http://127.0.0.1:PORT", without a trailing "/".
    QString BaseUrl() const;
    // The data folder; the server reads it on every request, so tests may change it at any time.
    QString DataDir() const;

    // Write a file below the data folder (parent folders are created), replacing it; the first
    // as code page 932 text. Throw std::runtime_error when the file cannot be written.
    void WriteCp932(const QString& relativePath, const QString& text) const;
    void WriteBytes(const QString& relativePath, const QByteArray& bytes) const;
    // From now on a package written under "packages/" (not a ".minisig") is signed at once with
    // the TEST KEY of server/sample/keys by the minisign tool, bound to the entry of
    // "filelist.txt" that names it as make-packages.sh binds the sample packages ("file:NAME"
    // alone when no entry does); writing "filelist.txt" signs the packages it names again.
    // WriteBytes throws std::runtime_error when a package cannot be signed.
    void SignWrittenPackages() { signPackages_ = true; }
    // Signs "packages/NAME" (relativePath) with the TEST KEY into "packages/NAME.minisig", with
    // trustedComment, or with minisign's own default comment when it is empty. Throws
    // std::runtime_error when it cannot.
    void SignPackage(const QString& relativePath, const QString& trustedComment) const;
    // "keys/test.pub"'s key line: what Setting.ini [Servers] PackageKey holds for these packages.
    static QString TestPackageKey();

    // The lines the server has written to log/<name>: "reports.log" (download reports) or
    // "requests.log" (every request: path, user agent, cache control).
    QStringList LogLines(const QString& name) const;

    // An address on a free loopback port where nothing listens.
    static QString ClosedPortUrl();
    // Whether something accepts connections on that loopback port: a server come up.
    static bool PortAccepts(quint16 port);

    // The server going away and coming back on the same port with the same data folder, as a
    // maker's server does in an outage. Restart throws std::runtime_error when the server does
    // not come up again (another process took the port meanwhile).
    void Stop();
    void Restart();

private:
    bool Launch(quint16 port);
    // The trusted comment of each package that an entry of "filelist.txt" names, by file name.
    std::map<QString, QString> EntryComments() const;

    QTemporaryDir root_;
    QProcess process_;
    quint16 port_ = 0;
    bool signPackages_ = false;
};
