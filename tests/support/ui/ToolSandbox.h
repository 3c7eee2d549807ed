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

    // Writes "Setting.ini": the [Servers] section pointing at the reference server, then the
    // given lines of [Global] (for example "UserID=qxuser").
    void WriteSettings(const QStringList& globalLines) const;
    QString ProgramFolder() const { return FRoot.path() + QStringLiteral("/program/"); }
    QString ReadProgramFile(const QString& name) const;
    RefServer& Server() { return *FServer; }
    // Requests the server has logged whose path starts with the given one.
    int RequestCount(const QString& pathStart) const;

private:
    QTemporaryDir FRoot;
    std::optional<TScopedEnv> FProgramDir, FKeyFile, FRegistry, FTempDir;
    std::unique_ptr<RefServer> FServer;
};
