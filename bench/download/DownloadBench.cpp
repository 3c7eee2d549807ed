// One update worker downloading one package from the reference server, as the tool does it:
// 8192-byte pieces, each followed by a blocking notification of the main thread. Prints the
// download's seconds and throughput; run.sh sets it against curl -o of the same address.
//
//   bench_download BASE/ NAME      download BASE/NAME once
//   bench_download --calls N       cost of one main-thread notification, against a plain
//                                  blocking queued invocation

#include "common/DateTime.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/Updater.h"
#include "update/UpdaterList.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int MeasureCalls(int count) {
    QObject target;
    double ours = 0;
    double queued = 0;
    std::thread worker([&] {
        int value = 0;
        auto call = [&value] { ++value; };
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i)
            TMainThreadCall::Run(call);
        const auto t1 = Clock::now();
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(&target, call, Qt::BlockingQueuedConnection);
        const auto t2 = Clock::now();
        ours = Seconds(t1 - t0) * 1e6 / count;
        queued = Seconds(t2 - t1) * 1e6 / count;
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    worker.join();
    std::printf("notification_us %.2f\nblocking_queued_us %.2f\n", ours, queued);
    return 0;
}

int MeasureDownload(const QString& base, const QString& name) {
    QTemporaryDir temp;
    TUTSetting setting;
    setting.TempPath = temp.path() + "/";
    setting.UserID = QStringLiteral("bench");
    setting.Servers.DownloadServer = base;
    setting.Servers.UpdateServer = base;
    setting.ThreadNUM = 1;
    TSoftList softList;
    TFileList fileList;
    auto entry = std::make_unique<TFileElement>();
    entry->FID = 1;
    entry->FFileName = name;
    fileList.Add(std::move(entry));

    TUpdaterList list(&fileList, &softList, &setting);
    // Measured from the first piece on: the scheduler holds the main thread for 500 ms after
    // starting a worker, and the first piece waits for that.
    Clock::time_point start, end;
    long notifications = 0;
    std::uint32_t firstBytes = 0;
    std::uint32_t bytes = 0;
    bool downloaded = false;
    list.OnStateChange = [&](TUpdaterElement* w) {
        if (w->State() == usDownloading) {
            if (notifications++ == 0) {
                start = Clock::now();
                firstBytes = w->Received();
            }
            end = Clock::now();
            bytes = w->Received() - firstBytes;
        }
        if (w->State() == usReady && !downloaded) {
            downloaded = true;
            list.Abort(); // only the download is measured
        }
    };
    bool complete = false;
    list.OnComplete = [&](TUpdaterList*) { complete = true; };
    list.BuildWorkers();
    list.Start();
    while (!complete)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!downloaded) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    const double seconds = Seconds(end - start);
    std::printf("seconds %.4f\nbytes %u\nbytes_per_second %.0f\nnotifications %ld\n", seconds,
                bytes, bytes / seconds, notifications);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--calls") == 0)
        return MeasureCalls(std::atoi(argv[2]));
    if (argc == 3)
        return MeasureDownload(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: bench_download BASE/ NAME | --calls N\n");
    return 2;
}
