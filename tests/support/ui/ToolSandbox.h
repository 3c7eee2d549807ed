#pragma once

#include "support/RefServer.h"
#include "support/ScopedEnv.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// What the tool needs around it to start as a user starts it: a program folder of its own
// (Setting.ini, SoftList.dat, FileList.dat), a key file, an empty registry store, a temporary
// folder, and the reference server, whose addresses "Setting.ini" names.
class TToolSandbox {
public:
    TToolSandbox();
    ~TToolSandbox();

    // Writes "Setting.ini": the [Servers] section pointing at the reference server (or at
    // serverBase when given) with the TEST KEY as the package key (the server's packages, and
    // those a test writes, are signed with it), then the given lines of [Global] (for example
    // "UserID=qxuser").
    void WriteSettings(const QStringList& globalLines, const QString& serverBase = {}) const;
    QString ProgramFolder() const { return FRoot.path() + QStringLiteral("/program/"); }
    QString Root() const { return FRoot.path(); }

    // A maker's product installed as the tool detects it: the key "SOFTWARE\Quorin\<name>"
    // of the registry store naming install/<name>/, which holds "<name>.exe". Returns the
    // installation folder, ending with "/".
    QString InstallProduct(const QString& name) const;
    // The previous update tool in folder (ending with "/"): its key in the registry store that
    // QX_REGISTRY names (the innermost sandbox's), "DadozuRuza.exe" with the given version
    // text of eight characters, the account in "dat/uppath.dat" and an update history of
    // products 12 (highest 130) and 15 (95) in "dat/up/updata2.dat".
    static void InstallPreviousTool(const QString& folder, const QString& version,
                                    const QByteArray& id, const QByteArray& password);
    QString ReadProgramFile(const QString& name) const;
    RefServer& Server() { return *FServer; }
    // Requests the server has logged whose path starts with the given one.
    int RequestCount(const QString& pathStart) const;

private:
    // Adds a key with its "PATH" value to the registry store that QX_REGISTRY names.
    static void AddRegistryKey(const QString& key, const QString& path);

    QTemporaryDir FRoot;
    std::optional<TScopedEnv> FProgramDir, FKeyFile, FRegistry, FTempDir;
    std::unique_ptr<RefServer> FServer;
};
