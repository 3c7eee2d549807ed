// Peak memory of one short server request: TInetAccess::FetchLines fetches a reply from the
// reference server and splits it into lines, as every caller gets it. run.sh measures curl
// writing the same reply to a file, in the same run, as the reference.
//
//   bench_replymemory reply FILE LINES LENGTH   write a reply of LINES lines of LENGTH
//                                               characters, each ended by LF
//   bench_replymemory fetch URL                 one FetchLines; prints whether it succeeded,
//                                               the lines, the process's resident memory
//                                               before the request and its peak (kB)
//   bench_replymemory views URL                 the same with FetchText and line views, as
//                                               the list replies are read

#include "common/InetAccess.h"
#include "common/RecordLine.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool WriteReply(const char* path, long lines, long length) {
    QByteArray line(length, 'x');
    line += '\n';
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (long i = 0; i < lines; ++i) {
        block += line;
        if (block.size() >= 1 << 20 || i + 1 == lines) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return true;
}

int Fetch(const QString& url) {
    const long before = PeakKilobytes();
    QStringList lines;
    TInetAccess inet;
    const bool fetched = inet.FetchLines(url, lines);
    std::printf("fetched %d\nlines %lld\nbefore_kb %ld\npeak_kb %ld\n", fetched ? 1 : 0,
                static_cast<long long>(lines.size()), before, PeakKilobytes());
    return 0;
}

int FetchViews(const QString& url) {
    const long before = PeakKilobytes();
    QString text;
    TInetAccess inet;
    const bool fetched = inet.FetchText(url, text);
    const QList<QStringView> lines = RecordLine::SplitLineViews(text);
    std::printf("fetched %d\nlines %lld\nbefore_kb %ld\npeak_kb %ld\n", fetched ? 1 : 0,
                static_cast<long long>(lines.size()), before, PeakKilobytes());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "reply") == 0)
        return WriteReply(argv[2], std::atol(argv[3]), std::atol(argv[4])) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "fetch") == 0)
        return Fetch(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "views") == 0)
        return FetchViews(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr,
                 "usage: bench_replymemory reply FILE LINES LENGTH | fetch URL | views URL\n");
    return 2;
}
