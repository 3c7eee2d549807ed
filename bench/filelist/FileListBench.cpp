// Loading a large update history: TFileList::LoadFromFile against the same decoding and
// splitting done by iconv + awk, measured in the same run on the same file.
//
//   bench_filelist [lines] [rounds]     (defaults 100000 and 5)
//
// Prints the best time of each over the rounds and the ratio ours / reference.

#include "support/BestSeconds.h"
#include "support/History.h"
#include "update/FileList.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Runs the command through the shell and returns all it writes to standard output, newlines
// included. A pipe that cannot be opened gives an empty string and the exit status is dropped, so
// main detects a failed command by comparing the text.
std::string RunShell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    // pclose has waited for the shell to end, so a timed call covers the whole pipeline.
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir dir;
    const QString path = dir.filePath(TFileList::kFileName);
    {
        // The inner scope closes the file, flushing its buffered bytes before anything reads it
        // back.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(HistoryBytes(lines)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    int loaded = 0;
    const double ours = BestSeconds(rounds, [&] {
        // A new list each round, so every load starts from empty; loaded keeps the last round's
        // count.
        TFileList list;
        list.LoadFromFile(dir.path());
        loaded = list.Count();
    });

    const std::string quoted = "'" + path.toStdString() + "'";
    const std::string reference =
        "iconv -f CP932 -t UTF-8 " + quoted + " | awk -F'\\\\' '{ f += NF } END { print NR, f }'";
    std::string referenceOut;
    const double theirs = BestSeconds(rounds, [&] { referenceOut = RunShell(reference); });
    std::string wcOut;
    const double wc = BestSeconds(rounds, [&] { wcOut = RunShell("wc -l < " + quoted); });

    // Each history line splits into 13 backslash-separated fields: 100000 lines must give "100000
    // 1300000".
    const std::string expected = std::to_string(lines) + " " + std::to_string(lines * 13) + "\n";
    // Times count only if all three readers saw every line. With zero rounds nothing runs,
    // referenceOut stays empty and this check fails.
    if (loaded != lines || referenceOut != expected || std::atoi(wcOut.c_str()) != lines) {
        std::fprintf(stderr, "count mismatch: loaded %d, iconv+awk \"%s\", wc %s\n", loaded,
                     referenceOut.c_str(), wcOut.c_str());
        return 1;
    }
    std::printf("lines %d, file %lld bytes, best of %d rounds\n", lines,
                static_cast<long long>(QFile(path).size()), rounds);
    std::printf("TFileList::LoadFromFile  %8.3f s\n", ours);
    std::printf("iconv CP932 + awk split  %8.3f s\n", theirs);
    std::printf("wc -l                    %8.3f s\n", wc);
    // Below 1 means LoadFromFile was faster: 0.05 s against 0.10 s prints 0.50.
    std::printf("ratio ours / iconv+awk   %8.2f\n", ours / theirs);
    return 0;
}
