// Puts a package's files into a product folder the way the update worker does (all or nothing:
// staged beside each file, renamed into place, the old files kept until the end), for
// bench/apply/run.sh, and prints the seconds the call itself took.
// Usage: bench_apply <package folder> <product folder>
#include "platform/FileReplacement.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_apply <package folder> <product folder>\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!ReplaceFolderContents(argv[1], argv[2], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.4f\n", seconds.count());
    return 0;
}
