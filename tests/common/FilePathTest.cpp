#include "common/FilePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(FilePath, WithSlashEndsAFolderWithOneSeparator) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"/opt/QX", "/opt/QX/"},
        {"/opt/QX/", "/opt/QX/"},
        {"/", "/"},
        {"relative", "relative/"},
        {"", ""}, // no folder stays no folder, never the root
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(WithSlash(folder), expected) << folder.toStdString();
}

// The platform layer opens what LocalPath gives; a Japanese name must reach the same file.
TEST(FilePath, LocalPathNamesTheFileThatQtSees) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("日本語 フォルダ/表.txt"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const int fd = ::open(LocalPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(FromLocalPath(LocalPath(path)), path);
}

} // namespace
