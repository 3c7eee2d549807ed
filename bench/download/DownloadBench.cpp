// One update worker downloading one package from the reference server, as the tool does it:
// 8192-byte pieces, each followed by a posted progress notification of the main thread. Prints
// the download's seconds, throughput and the CPU time of the threads other than the main one
// (the worker); run.sh sets it against curl -o of the same address.
//
//   bench_download BASE/ NAME      download BASE/NAME once
//   bench_download --pieces BASE/ NAME  the same download on this thread with libcurl alone,
//                                  8192-byte pieces into the file, no notification: what
//                                  the piece size costs before any notification
//   bench_download --calls N       cost of one main-thread notification, against a plain
//                                  blocking queued invocation

#include "common/DateTime.h"
#include "common/InetAccess.h"
#include "common/MainThreadCall.h"
#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/Updater.h"
#include "update/UpdaterList.h"

#include "support/OnePackageRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <dirent.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU seconds of this process's threads other than the calling (main) one, from /proc.
double OtherThreadsCpuSeconds() {
    const long tick = ::sysconf(_SC_CLK_TCK);
    const std::string self = std::to_string(::gettid());
    double seconds = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.' || self == task->d_name)
            continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/stat";
        std::FILE* stat = std::fopen(path.c_str(), "r");
        if (!stat)
            continue;
        char line[1024] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        line[n] = 0;
        // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
        const char* rest = std::strrchr(line, ')');
        unsigned long utime = 0, stime = 0;
        if (rest && std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                                &utime, &stime) == 2)
            seconds += static_cast<double>(utime + stime) / tick;
    }
    ::closedir(tasks);
    return seconds;
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

int MeasurePieces(const QString& base, const QString& name) {
    QTemporaryDir temp;
    std::FILE* file = std::fopen(QFile::encodeName(temp.path() + "/" + name).constData(), "wb");
    TCurlRequest request(base + name);
    CURL* curl = request.Handle();
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 8192L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t count, void* target) -> size_t {
            return std::fwrite(data, size, count, static_cast<std::FILE*>(target));
        });
    const auto start = Clock::now();
    const CURLcode result = curl_easy_perform(curl);
    const double seconds = Seconds(Clock::now() - start);
    std::fclose(file);
    curl_off_t bytes = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    if (result != CURLE_OK)
        return 1;
    std::printf("seconds %.4f\nbytes %lld\nbytes_per_second %.0f\n", seconds,
                static_cast<long long>(bytes), bytes / seconds);
    return 0;
}

int MeasureDownload(const QString& base, const QString& name) {
    TOnePackageRun run(base, name);
    TUpdaterList& list = *run.List;
    // Measured from the first figure the main thread is shown to the last (the whole package),
    // so that the scheduler's start-up does not count.
    Clock::time_point start, end;
    long notifications = 0;
    std::uint32_t firstBytes = 0;
    std::uint32_t bytes = 0;
    bool downloaded = false;
    double workerCpu = -1;
    double processCpu = 0;
    const double processCpuBefore = ProcessCpuSeconds();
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
            // The worker waits for this call: its thread is still there to be read.
            workerCpu = OtherThreadsCpuSeconds();
            processCpu = ProcessCpuSeconds() - processCpuBefore;
            list.Abort(); // only the download is measured
        }
    };
    run.Run();
    if (!downloaded) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    const double seconds = Seconds(end - start);
    std::printf("seconds %.4f\nbytes %u\nbytes_per_second %.0f\nnotifications %ld\n"
                "worker_cpu_seconds %.3f\nprocess_cpu_seconds %.3f\n",
                seconds, bytes, bytes / seconds, notifications, workerCpu, processCpu);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--calls") == 0)
        return MeasureCalls(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--pieces") == 0)
        return MeasurePieces(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3)
        return MeasureDownload(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: bench_download BASE/ NAME | --pieces BASE/ NAME | --calls N\n");
    return 2;
}
