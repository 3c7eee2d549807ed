#pragma once

// One package fetched by one update worker from a download base address, as the update page's
// run starts it. The caller sets List.OnStateChange to measure; Run() serves the main thread's
// events until the scheduler has completed.

#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/UpdaterList.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

struct TOnePackageRun {
    QTemporaryDir Temp;
    TUTSetting Setting;
    TSoftList SoftList;
    TFileList FileList;
    std::unique_ptr<TUpdaterList> List;

    // key: the package key to check the signature with; empty takes the package as it comes.
    TOnePackageRun(const QString& base, const QString& name, const QString& key = {}) {
        Setting.TempPath = Temp.path() + "/";
        Setting.UserID = QStringLiteral("bench");
        Setting.Servers.DownloadServer = base;
        Setting.Servers.UpdateServer = base;
        Setting.Servers.PackageKey = key;
        Setting.ThreadNUM = 1;
        auto entry = std::make_unique<TFileElement>();
        entry->FID = 1;
        entry->FFileName = name;
        FileList.Add(std::move(entry));
        List = std::make_unique<TUpdaterList>(&FileList, &SoftList, &Setting, Temp.path());
    }

    void Run() {
        bool complete = false;
        List->OnComplete = [&](TUpdaterList*) { complete = true; };
        List->BuildWorkers();
        List->Start();
        while (!complete)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
};
