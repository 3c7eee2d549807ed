#include "inquiry/InquiryChecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(MailAddressCheck, Cases) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"a@b.cc", true},  // one character, ".", two characters: four in all
        {"a@bb.c", false}, // only one character after the first "."
        {"a@b.c.d", true}, // only the first "." is measured
        {"a@b.c", false},  // a domain of three characters
        {"a..b@example.com", false},
        {"a@example..com", false},
        {"@example.com", false}, // empty local part
        {"a b@example.com", false},
        {" a@example.com", false}, // a leading blank is not trimmed
        {"a@example.com ", false},
        {"a@b@example.com", false},
        {"a@.bcd", false}, // "." first in the domain
        {"a@bcde", false}, // no "." in the domain
        {"abc", false},
        {"", false},
        {"Az-09_.x@ex-am_ple.JP", true},
        {"あ@example.com", false},
        {"a+b@example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidMailAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

void Write(const QString& path, qsizetype size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

TEST(AttachmentSizes, FolderTreesSkipDotFoldersAndCountDotFiles) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    Write(root + QStringLiteral("/a.txt"), 10);
    Write(root + QStringLiteral("/.hidden"), 7);
    Write(root + QStringLiteral("/sub/b.bin"), 100);
    Write(root + QStringLiteral("/sub/deeper/c.bin"), 1000);
    Write(root + QStringLiteral("/.git/objects/big"), 5000);
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/loop")));
    EXPECT_EQ(GetFolderSizeBytes(root), 1117.0);
    EXPECT_EQ(GetFileSizeBytes(root + QStringLiteral("/sub/deeper/c.bin")), 1000.0);
    EXPECT_EQ(GetFileSizeBytes(root + QStringLiteral("/none")), 0.0);
    EXPECT_EQ(GetFolderSizeBytes(root + QStringLiteral("/none")), 0.0);
}

} // namespace
