// Unpacks one archive the way the update worker does, for bench/run_extract.sh.
// Usage: bench_extract <archive> <destination folder>
#include "update/Archive.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_extract <archive> <destination folder>\n");
        return 2;
    }
    QString output;
    const bool ok = TArchieverDll7zip32().Extract(QString::fromLocal8Bit(argv[1]),
                                                  QString::fromLocal8Bit(argv[2]), output);
    if (!ok)
        std::fprintf(stderr, "%s\n", output.toLocal8Bit().constData());
    return ok ? 0 : 1;
}
