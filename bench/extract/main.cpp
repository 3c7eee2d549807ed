// Unpacks one archive the way the update worker does, for bench/run_extract.sh, and prints
// the seconds the Extract call itself took (the process also spends time loading Qt).
// Usage: bench_extract <archive> <destination folder>
#include "update/Archive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_extract <archive> <destination folder>\n");
        return 2;
    }
    QString output;
    QElapsedTimer timer;
    timer.start();
    const bool ok = TArchieverDll7zip32().Extract(QString::fromLocal8Bit(argv[1]),
                                                  QString::fromLocal8Bit(argv[2]), output);
    const qint64 nanoseconds = timer.nsecsElapsed();
    if (!ok) {
        std::fprintf(stderr, "%s\n", output.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%.4f\n", static_cast<double>(nanoseconds) / 1e9);
    return 0;
}
