#pragma once

// Shared pieces of the libFuzzer harnesses: the input as a line of text, as a file, and the
// check that turns a broken property into a crash the fuzzer keeps.

#include "common/Cp932.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Stops the run with the property that failed; libFuzzer saves the input as a crash.
inline void Require(bool condition, const char* property, const QString& detail = QString()) {
    if (condition)
        return;
    std::fprintf(stderr, "property failed: %s\n%s\n", property, detail.toUtf8().constData());
    std::abort();
}

// The input as one line of a record file: decoded from code page 932 and cut at its first LF,
// as the file reader and the reply splitter hand lines over (never with an LF inside).
inline QString InputLine(const uint8_t* data, size_t size) {
    QString line = Cp932::Decode(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype end = line.indexOf(u'\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith(u'\r'))
        line.chop(1); // CR LF ends a line too
    return line;
}

// A text as it comes back from a file: code page 932 bytes and decoded again (characters the
// code page cannot hold come back as "?").
inline QString ThroughFile(const QString& text) {
    return Cp932::Decode(Cp932::Encode(text));
}

// The input as a file, in memory, under a path the readers can open.
class TMemoryFile {
public:
    TMemoryFile(const uint8_t* data, size_t size) : FFd(::memfd_create("fuzz", MFD_CLOEXEC)) {
        Require(FFd >= 0, "memfd_create");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(FFd, data + done, size - done);
            Require(n > 0, "write to memfd");
            done += static_cast<size_t>(n);
        }
    }
    ~TMemoryFile() { ::close(FFd); }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    std::string Path() const { return "/proc/self/fd/" + std::to_string(FFd); }

private:
    int FFd;
};
