/*
 * Reads and writes code page 932 text line by line over a C stream, with the mode chosen at
 * construction deciding which calls work. Reading goes through Eof, which peeks at the stream,
 * then ReadRawLine, which fetches and decodes one line. Failures to open, read or write are thrown
 * by Fail with the text of errno, so it must be called before anything else changes errno.
 */
#include "common/TextFile.h"

#include "common/Convert.h"
#include "common/Cp932.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

EInOutError::EInOutError(const QString& message) : std::runtime_error(message.toStdString()) {}

ToTextFile::ToTextFile(const QString& fileName, TTextFileMode mode)
    : FMode(mode), FFileName(fileName) {
    const char* how = nullptr;
    switch (mode) {
    case tmRead:
    case tmReadSkipComments:
        how = "rb";
        break;
    case tmWrite:
        how = "wb";
        break;
    case tmAppend:
        how = "ab";
        break;
    }
    if (!how)
        return; // an unknown mode opens nothing
    FText = std::fopen(QFile::encodeName(fileName).constData(), how);
    if (!FText)
        Fail(QStringLiteral("開けません"));
}

ToTextFile::~ToTextFile() {
    try {
        Close();
    } catch (const EInOutError&) {
        // a destructor must not throw; callers that care call Close() themselves
    }
    // getline allocates and grows this buffer with malloc, hence free.
    std::free(FBuffer);
}

void ToTextFile::Close() {
    if (!FText)
        return;
    std::FILE* f = FText;
    // Cleared before anything can throw, so a second Close, or the destructor after a failed one,
    // does not touch the stream again.
    FText = nullptr;
    const bool writing = FMode == tmWrite || FMode == tmAppend;
    bool ok = true;
    if (writing)
        ok = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    const int savedErrno = errno;
    // fclose stands first so that the short circuit cannot skip it: the stream is released even
    // when flushing failed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        errno = savedErrno ? savedErrno : errno;
        Fail(QStringLiteral("書き込めません"));
    }
}

void ToTextFile::Fail(const QString& what) const {
    throw EInOutError(QStringLiteral("%1: %2 (%3)")
                          .arg(FFileName, what, QString::fromLocal8Bit(std::strerror(errno))));
}

bool ToTextFile::Eof() {
    if (!FText || FMode == tmWrite || FMode == tmAppend)
        return true;
    // The end shows only on an attempt to read, so one byte is taken and pushed back for the next
    // read.
    const int c = std::getc(FText);
    if (c == EOF) {
        if (std::ferror(FText))
            Fail(QStringLiteral("読み込めません"));
        return true;
    }
    std::ungetc(c, FText);
    return false;
}

QString ToTextFile::ReadRawLine() {
    errno = 0;
    const ssize_t n = ::getline(&FBuffer, &FBufferSize, FText);
    if (n < 0) {
        if (std::ferror(FText))
            Fail(QStringLiteral("読み込めません"));
        return QString();
    }
    qsizetype length = n;
    if (length > 0 && FBuffer[length - 1] == '\n') {
        // CR is dropped only in front of an LF; one at the very end of a file without a final LF
        // stays in the line.
        --length;
        if (length > 0 && FBuffer[length - 1] == '\r')
            --length;
    }
    return Cp932::Decode(FBuffer, length);
}

QString ToTextFile::ReadLine() {
    if (Eof())
        return QString();
    QString line = ReadRawLine();
    if (FMode == tmReadSkipComments) {
        // Skips a whole run of comment lines. If nothing but comments is left, Eof was still false
        // before this call, and the caller gets a null string.
        while (Convert::Trim(line).startsWith(QLatin1String("//"))) {
            if (Eof())
                return QString();
            line = ReadRawLine();
        }
    }
    return line;
}

void ToTextFile::WriteLine(const QString& line) {
    if (!FText || !(FMode == tmWrite || FMode == tmAppend))
        Fail(QStringLiteral("書き込み用に開かれていません"));
    QByteArray bytes = Cp932::Encode(line);
    bytes.append("\r\n", 2);
    // Flushing after each line makes a full disk show up at the line that hit it, not only in
    // Close.
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), FText) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(FText) != 0)
        Fail(QStringLiteral("書き込めません"));
}
