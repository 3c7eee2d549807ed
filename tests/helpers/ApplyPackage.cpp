// Puts a package's files into a product folder as the update worker does, for the tests that
// kill it part way. Writes "applying" to its standard output just before it starts.
// Usage: qx_apply_package <package folder> <product folder>
#include "platform/FileReplacement.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qx_apply_package <package folder> <product folder>\n");
        return 2;
    }
    if (::write(STDOUT_FILENO, "applying\n", 9) != 9)
        return 2;
    std::string error;
    if (!ReplaceFolderContents(argv[1], argv[2], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
