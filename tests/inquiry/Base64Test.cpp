/*
 * Checks the Base64 encoder at two levels: single groups of one to three bytes, and whole files
 * cut into lines of 76 characters. For the file tests, generated bytes go through a temporary
 * file, and the lines that come back are joined and compared with Qt's own toBase64.
 */
#include "inquiry/Base64.h"

#include "common/TextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Bytes 0, 1, 2, ... so that every position of a group carries a different value.
QByteArray Counting(int size) {
    // Size 3 gives 200, 237 and 18 (274 cut to one byte). The step 37 is odd, so no value repeats
    // within 256 bytes.
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char((i * 37 + 200) & 0xFF);
    return bytes;
}

QStringList EncodeFile(const QByteArray& content) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the buffer; the encoder gets just the path and would otherwise read a short
    // file.
    file.close();
    QStringList lines{QStringLiteral("kept")};
    Base64EncodeFile(path, lines);
    EXPECT_EQ(lines.value(0), QStringLiteral("kept")); // appended, not replaced
    lines.removeFirst();
    return lines;
}

TEST(Base64, GroupsPadTheMissingBytes) {
    EXPECT_EQ(Base64EncodeGroup(3, 'M', 'a', 'n'), QStringLiteral("TWFu"));
    // Bytes beyond the count do not count, whatever they hold.
    EXPECT_EQ(Base64EncodeGroup(2, 'M', 'a', 0xFF), QStringLiteral("TWE="));
    EXPECT_EQ(Base64EncodeGroup(1, 'M', 0xFF, 0xFF), QStringLiteral("TQ=="));
    EXPECT_EQ(Base64EncodeGroup(3, 0xFB, 0xFF, 0xBF), QStringLiteral("+/+/"));
}

TEST(Base64, FileLinesOf76WithTheLastLineAlwaysEmitted) {
    const struct {
        int size;
        QStringList lengths; // expected line lengths, as text for a readable failure
    } cases[] = {
        {0, {QStringLiteral("0")}},
        {1, {QStringLiteral("4")}},
        {2, {QStringLiteral("4")}},
        {3, {QStringLiteral("4")}},
        {57, {QStringLiteral("76"), QStringLiteral("0")}},
        {58, {QStringLiteral("76"), QStringLiteral("4")}},
        {114, {QStringLiteral("76"), QStringLiteral("76"), QStringLiteral("0")}},
    };
    // 57 bytes make 19 groups of 4 characters, exactly 76, and an empty line follows. The 58th
    // byte turns that line into 4 characters.
    for (const auto& c : cases) {
        const QByteArray content = Counting(c.size);
        const QStringList lines = EncodeFile(content);
        QStringList lengths;
        for (const QString& line : lines)
            lengths << QString::number(line.size());
        EXPECT_EQ(lengths, c.lengths) << c.size;
        EXPECT_EQ(lines.join(QString()).toLatin1(), content.toBase64()) << c.size;
    }
    // 58 bytes leave one byte over, hence two pads; 2 bytes leave one pad.
    EXPECT_TRUE(EncodeFile(Counting(58)).last().endsWith(QStringLiteral("==")));
    EXPECT_TRUE(EncodeFile(Counting(2)).last().endsWith(QStringLiteral("=")));
}

TEST(Base64, MissingFileIsAnInputOutputError) {
    QTemporaryDir dir;
    QStringList lines;
    EXPECT_THROW(Base64EncodeFile(dir.filePath(QStringLiteral("none.zip")), lines), EInOutError);
    EXPECT_TRUE(lines.isEmpty());
}

} // namespace
