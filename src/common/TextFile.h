#pragma once

#include <QString>
#include <cstdio>
#include <stdexcept>

// An input/output failure: a file that cannot be opened, read or written.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

enum TTextFileMode { tmRead = 0, tmReadSkipComments = 1, tmWrite = 2, tmAppend = 3 };

// A record text file in code page 932, read or written line by line. Lines are written with
// CR LF; reading accepts CR LF and a lone LF. Every written line is flushed at once so that
// an abrupt end of the program loses nothing already written; closing a written file also
// syncs it to disk.
class ToTextFile {
public:
    // Opens the file as the mode says; throws EInOutError when it cannot be opened.
    ToTextFile(const QString& fileName, TTextFileMode mode);
    ~ToTextFile();
    ToTextFile(const ToTextFile&) = delete;
    ToTextFile& operator=(const ToTextFile&) = delete;

    bool Eof();
    // The next line without its line break; in tmReadSkipComments lines that start with "//"
    // after trimming are skipped. Empty at the end of the file.
    QString ReadLine();
    void WriteLine(const QString& line);
    // Closes the file now, reporting a failed final write or sync as EInOutError.
    void Close();

    const QString& FileName() const { return FFileName; }

private:
    QString ReadRawLine();
    [[noreturn]] void Fail(const QString& what) const;

    TTextFileMode FMode;
    std::FILE* FText = nullptr;
    char* FBuffer = nullptr; // getline's buffer, reused for every line
    size_t FBufferSize = 0;
    QString FFileName;
};
