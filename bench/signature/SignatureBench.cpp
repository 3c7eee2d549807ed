// One update worker downloading one package from the reference server, timed from its first
// piece until it is downloaded and ready to unpack; with a package key the signature is fetched
// and checked in that time. run.sh sets a signed run against an unsigned one of the same
// package in the same run, and times the minisign tool verifying the same file.
//
//   bench_signature BASE/ NAME [KEY]   KEY: the minisign public key line; none: unsigned
//   bench_signature --verify FILE SIGNATURE KEY  the check alone over the file on disk, as a
//                                      worker without the digest of its download would do it

#include "inventory/SoftList.h"
#include "settings/UTSetting.h"
#include "update/FileList.h"
#include "update/PackageSignature.h"
#include "update/Updater.h"
#include "update/UpdaterList.h"

#include "support/OnePackageRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// User and system time of the whole process (worker, main thread, libcurl) so far.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

int MeasureDownload(const QString& base, const QString& name, const QString& key) {
    TOnePackageRun run(base, name, key);
    TUpdaterList& list = *run.List;
    // From the first piece on: the scheduler holds the main thread for 500 ms after starting a
    // worker, and the first piece waits for that.
    // Last: when the last byte had arrived; what follows it (the signature's request and check)
    // cannot overlap the download.
    Clock::time_point start, end, last;
    double cpuStart = 0;
    double cpuEnd = 0;
    bool started = false;
    bool ready = false;
    std::uint32_t bytes = 0;
    QString failure;
    list.OnStateChange = [&](TUpdaterElement* w) {
        if (w->State() == usDownloading && !started && w->Received() > 0) {
            started = true;
            start = Clock::now();
            cpuStart = CpuSeconds();
        }
        if (w->State() == usDownloading && w->TotalSize() > 0 && w->Received() == w->TotalSize() &&
            last == Clock::time_point())
            last = Clock::now();
        if (w->State() == usReady && !ready) {
            ready = true;
            end = Clock::now();
            cpuEnd = CpuSeconds();
            bytes = w->Received();
            list.Abort(); // the unpacking is not measured
        }
        if (w->State() == usError)
            failure = w->Message();
    };
    run.Run();
    if (!ready) {
        std::fprintf(stderr, "download failed: %s\n", failure.toUtf8().constData());
        return 1;
    }
    std::printf("seconds %.4f\ntail_seconds %.4f\ncpu_seconds %.4f\nbytes %u\n",
                Seconds(end - start), Seconds(end - last), cpuEnd - cpuStart, bytes);
    return 0;
}

int MeasureVerify(const char* file, const char* signatureFile, const char* keyLine) {
    QFile sig(QString::fromLocal8Bit(signatureFile));
    if (!sig.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = sig.readAll();
    const auto key = PackageSignature::ParsePublicKey(keyLine);
    if (!key)
        return 1;
    const auto start = Clock::now();
    const auto verdict = PackageSignature::VerifyFile(file, text.toStdString(), *key);
    const double seconds = Seconds(Clock::now() - start);
    if (verdict != PackageSignature::TVerdict::Good)
        return 1;
    std::printf("seconds %.4f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--verify") == 0)
        return MeasureVerify(argv[2], argv[3], argv[4]);
    if (argc == 3 || argc == 4)
        return MeasureDownload(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                               argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    std::fprintf(stderr, "usage: bench_signature BASE/ NAME [KEY] | --verify FILE SIG KEY\n");
    return 2;
}
