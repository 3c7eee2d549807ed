// The README's [Servers] example, taken from the README as it stands and read as the tool reads
// "Setting.ini": copied as written, every address and the package key must come out usable.

#include "settings/UTSetting.h"
#include "support/ScopedEnv.h"
#include "update/PackageSignature.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The indented block that begins with "    [Servers]", without its indent.
QStringList ReadmeServersExample() {
    // A README that cannot be opened gives an empty list, which the test reports just like a
    // missing block.
    QFile readme(QStringLiteral(QX_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(u'\n');
    QStringList block;
    for (const QString& line : lines) {
        // Skips all lines up to the heading. A heading indented by fewer than four spaces passes
        // this check but ends the loop at the next one, so the block stays empty.
        if (block.isEmpty() && line.trimmed() != u"[Servers]")
            continue;
        // A blank line has no indent either, so it ends the block too.
        if (!line.startsWith(QStringLiteral("    ")))
            break;
        block << line.mid(4);
    }
    return block;
}

TEST(ReadmeServersTest, ExampleWorksAsWritten) {
    const QStringList block = ReadmeServersExample();
    ASSERT_FALSE(block.isEmpty()) << "no indented [Servers] block in README.md";

    // What each entry says, as a reader of the README takes it.
    QMap<QString, QString> written;
    for (const QString& line : block.mid(1)) {
        if (line.startsWith(u';'))
            continue;
        // Splitting at the first equals sign lets a value contain more of them, as Base64 text
        // may. A position of 0 would be an entry without a name, and -1 a line that is no entry.
        const qsizetype equals = line.indexOf(u'=');
        ASSERT_GT(equals, 0) << "not an entry: " << line.toStdString();
        written.insert(line.left(equals), line.mid(equals + 1).trimmed());
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both variables must be set before the setting loads, so that it reads the Setting.ini
    // written below.
    const TScopedEnv programDir("QX_PROGRAM_DIR", dir.path().toUtf8().constData());
    const TScopedEnv keyFile("QX_KEY_FILE", dir.filePath("key").toUtf8().constData());
    QFile ini(dir.filePath("Setting.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(block.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    ini.close();
    TUTSetting setting;
    ASSERT_TRUE(setting.LoadFromFile());

    const TServerAddresses& servers = setting.Servers;
    const QMap<QString, QString> read{{QStringLiteral("Account"), servers.AccountServer},
                                      {QStringLiteral("Update"), servers.UpdateServer},
                                      {QStringLiteral("Download"), servers.DownloadServer},
                                      {QStringLiteral("SupportPages"), servers.SupportPagesServer},
                                      {QStringLiteral("RemoteSupport"), servers.RemoteSupportPage},
                                      {QStringLiteral("PackageKey"), servers.PackageKey},
                                      {QStringLiteral("CAFile"), servers.CAFile}};
    // QMap keeps its keys sorted, so the order of the entries in the README does not matter, but a
    // key missing on either side fails.
    EXPECT_EQ(written.keys(), read.keys()) << "the example names every key the tool reads";
    for (auto it = read.begin(); it != read.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value(), written.value(it.key())) << "read as the README shows it";
        // These two are not web addresses. The package key gets its own check after the loop.
        if (it.key() == u"PackageKey" || it.key() == u"CAFile")
            continue;
        // The default tolerant mode would repair some malformed addresses; strict mode reports
        // them as invalid.
        const QUrl url(it.value(), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") &&
                    !url.host().isEmpty() && !it.value().contains(u' '))
            << "not a usable address: " << it.value().toStdString();
    }
    EXPECT_TRUE(PackageSignature::ParsePublicKey(servers.PackageKey.toStdString()))
        << "not a minisign public key: " << servers.PackageKey.toStdString();
}

} // namespace
