#pragma once

#include "common/MessageBox.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "support/RefServer.h"
#include "support/ScopedEnv.h"
#include "support/TestArchive.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

// One update run against the reference server with folders of its own: the program folder,
// the data folder handed to the list (FileList.dat; apart from the program folder so that a
// history written anywhere else is seen), the temporary folder (work folders) and an install
// folder per product.
class UpdateRunFixture : public ::testing::Test {
protected:
    struct TSeen {
        int ID;
        TUpdaterState State;
        std::uint32_t Received;
        std::uint32_t TotalSize;
        std::chrono::steady_clock::time_point When;
    };

    void SetUp() override;
    void TearDown() override;

    // A product with its own install folder under the test root.
    TSoftElement* AddProduct(int softId, const QString& folderName);
    // A pending update entry; registration date 2011/06/01.
    TFileElement* AddEntry(int id, int softId, const QString& fileName, int applyOrder);
    // A package in the server's packages folder.
    void AddPackage(const QString& name, const QByteArray& bytes);

    // Starts the run and keeps the main thread's events running until it has completed.
    // Fails the test (instead of hanging) when it has not completed after a generous while.
    void RunToCompletion();
    void WaitUntil(const std::function<bool()>& condition);

    // Downloads are read from BASE + path ("/packages/" unless a fault mode is wanted).
    void SetDownloadPath(const QString& path);

    QStringList HistoryLines() const; // FileList.dat, decoded
    QStringList ReportLines() const;  // the server's download reports
    std::vector<TSeen> SeenOf(int id) const;
    TUpdaterState FinalState(int id) const;
    // First time a worker was seen downloading.
    std::chrono::steady_clock::time_point DownloadStart(int id) const;

    // The fixture's state handler: records the notification in FSeen and, when it tells a
    // worker's end (the worker has left the list), what its work folder held then, before
    // the run's end removes the folders of the packages not applied.
    void Note(TUpdaterElement* worker);
    // Size of a file (path under TempFolder) as its worker's end found it; -1: not there.
    qint64 LeftAtEnd(const QString& path) const;

    QString InstallFolder(const QString& folderName) const;
    QString TempFolder() const { return FRoot.path() + "/temp/"; }
    QString ProgramFolder() const { return FRoot.path() + "/program/"; }
    QString DataFolder() const { return FRoot.path() + "/data/"; }

    QTemporaryDir FRoot;
    std::unique_ptr<RefServer> FServer;
    TUTSetting FSetting;
    TSoftList FSoftList;
    TFileList FFileList;
    std::unique_ptr<TUpdaterList> FList;
    std::vector<TSeen> FSeen;
    // What the run had for the user (OnUserMessage): the boxes a window would show.
    std::vector<TUserMessage> FBoxes;
    int FCompleted = 0;
    std::map<QString, qint64> FLeft;

private:
    TMessageBoxAnswerer FPreviousAnswerer;
    std::optional<TScopedEnv> FProgramDirEnv;
};
