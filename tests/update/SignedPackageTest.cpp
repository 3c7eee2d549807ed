// Signed packages: with the maker's key configured, a package is unpacked only after its
// detached signature from the same address has been checked over the bytes downloaded.

#include "UpdateRunFixture.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

QString KeyLine(const QString& pubFile) {
    return QString::fromLatin1(ReadBytes(pubFile).split('\n').value(1));
}

const QString kTestKey = KeyLine(QStringLiteral(QX_SERVER_DIR "/sample/keys/test.pub"));
const QString kOtherKey = KeyLine(QStringLiteral(QX_FIXTURES_DIR "/signature/other.pub"));

// Every file under folder, relative to it.
QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct TSignatureCase {
    const char* Name;
    QString Key;              // Setting.ini [Servers] PackageKey
    const char* DownloadPath; // under the server's base address
    // What replaces the signature beside the package on the server; null: the one made by
    // make-packages.sh.
    const char* Signature;
    QString Message; // empty: the package is applied
};
void PrintTo(const TSignatureCase& c, std::ostream* os) {
    *os << c.Name;
}

class SignedPackageTest : public UpdateRunFixture,
                          public ::testing::WithParamInterface<TSignatureCase> {};

const QString kMismatch = QStringLiteral(
    "パッケージの署名が一致しません。改ざんまたは破損のおそれがあるため、更新を中止しました");

// The sample package korven9_101.zip holds korven9/readme.txt and korven9/bin/solid.cfg.
TEST_P(SignedPackageTest, PackageIsUnpackedOnlyWithItsValidSignature) {
    const TSignatureCase& c = GetParam();
    constexpr int kId = 101;
    const QString package = QStringLiteral("korven9_101.zip");
    AddProduct(12, "korven9");
    AddEntry(kId, 12, package, 1);
    FSetting.Servers.PackageKey = c.Key;
    SetDownloadPath(QString::fromLatin1(c.DownloadPath));
    if (c.Signature) {
        const QByteArray text(c.Signature);
        AddPackage(package + ".minisig",
                   text == "*oversized"
                       ? ReadBytes(FServer->DataDir() + "/packages/" + package + ".minisig") +
                             QByteArray(5000, '\n')
                   : text == "*other package"
                       ? ReadBytes(FServer->DataDir() + "/packages/korven9_104.zip.minisig")
                       : text);
    }
    RunToCompletion();

    const QStringList requests = FServer->LogLines("requests.log");
    const bool asked = std::any_of(requests.begin(), requests.end(), [&](const QString& line) {
        return line.contains(package + ".minisig,QXUpdateToolAgent");
    });
    EXPECT_EQ(asked, c.Key == kTestKey || c.Key == kOtherKey) << requests.join("\n").toStdString();
    // With a key that no package could pass, nothing is fetched at all.
    const bool fetched = std::any_of(requests.begin(), requests.end(), [&](const QString& line) {
        return line.contains(package + ",QXUpdateToolAgent");
    });
    EXPECT_EQ(fetched, c.Key.isEmpty() || c.Key == kTestKey || c.Key == kOtherKey)
        << requests.join("\n").toStdString();

    if (c.Message.isEmpty()) {
        EXPECT_EQ(FinalState(kId), usFinished);
        EXPECT_TRUE(FBoxes.empty());
        EXPECT_EQ(FilesUnder(InstallFolder("korven9")),
                  (QStringList{"korven9/bin/solid.cfg", "korven9/readme.txt"}));
        EXPECT_EQ(HistoryLines().size(), 1);
        EXPECT_EQ(ReportLines().size(), 1);
        return;
    }
    EXPECT_EQ(FinalState(kId), usError);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, c.Message + QStringLiteral("\r\n") + package);
    // Never unpacked, the package deleted, nothing copied, recorded or reported.
    for (const TSeen& seen : SeenOf(kId))
        EXPECT_TRUE(seen.State < usExtracting || seen.State == usError) << int(seen.State);
    EXPECT_EQ(LeftAtEnd(QString::number(kId) + u'/' + package), -1);
    EXPECT_EQ(LeftAtEnd(QString::number(kId) + QStringLiteral("/korven9/readme.txt")), -1);
    EXPECT_TRUE(FilesUnder(TempFolder()).isEmpty())
        << FilesUnder(TempFolder()).join(", ").toStdString();
    EXPECT_TRUE(FilesUnder(InstallFolder("korven9")).isEmpty());
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_TRUE(ReportLines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, SignedPackageTest,
    ::testing::Values(
        TSignatureCase{"signed", kTestKey, "/packages/", nullptr, {}},
        TSignatureCase{"no key, no signature needed", QString(), "/fault/nosig/", nullptr, {}},
        TSignatureCase{
            "signature made by the TEST KEY, paced", kTestKey, "/fault/pace/5/", nullptr, {}},
        // Cut after 400 bytes once, taken up again with a range: the digest kept while the
        // pieces arrive must cover the resumed bytes (the signature, 300 bytes, is never cut).
        TSignatureCase{"resumed download", kTestKey, "/fault/cutonce/400/", nullptr, {}},
        TSignatureCase{"restarted download", kTestKey, "/fault/cutonce-norange/400/", nullptr, {}},
        TSignatureCase{"bad signature", kTestKey, "/fault/badsig/", nullptr, kMismatch},
        TSignatureCase{"signature of another package", kTestKey, "/packages/", "*other package",
                       kMismatch},
        TSignatureCase{"missing signature", kTestKey, "/fault/nosig/", nullptr,
                       QStringLiteral("パッケージの署名ファイルが取得できません")},
        TSignatureCase{"oversized signature", kTestKey, "/packages/", "*oversized",
                       QStringLiteral("パッケージの署名ファイルが取得できません")},
        TSignatureCase{"garbage signature", kTestKey, "/packages/", "garbage\n",
                       QStringLiteral("パッケージの署名ファイルの形式が正しくありません")},
        TSignatureCase{"empty signature", kTestKey, "/packages/", "",
                       QStringLiteral("パッケージの署名ファイルの形式が正しくありません")},
        TSignatureCase{"another maker's key", kOtherKey, "/packages/", nullptr,
                       QStringLiteral("パッケージの署名がメーカーの鍵で作られていません")},
        TSignatureCase{"configured key broken", QStringLiteral("RWQnot-a-key"), "/packages/",
                       nullptr,
                       QStringLiteral("署名確認用の公開鍵（Setting.ini [Servers] PackageKey）が"
                                      "正しくありません")}),
    [](const ::testing::TestParamInfo<TSignatureCase>& info) {
        std::string name = info.param.Name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A validly signed package of another entry, served with its own signature at this entry's
// address (or re-signed with another comment), is refused before anything is unpacked: the
// trusted comment must name this entry's file, update number and product.
struct TBindingCase {
    const char* Name;
    int Id; // the entry's update number, product and package name
    int SoftId;
    const char* Package;
    const char* Served;  // the sample package served at the entry's address with its signature
    const char* Comment; // re-signed with this comment; "": minisign's default; null: as it is
    const char* Came;    // the comment the message shows; null: the package is applied
};
void PrintTo(const TBindingCase& c, std::ostream* os) {
    *os << c.Name;
}

// A comment of some thousand bytes: the message shows a line's worth of it.
const std::string kLongComment =
    "file:korven9_101.zip\tid:101\tproduct:12\tnote:" + std::string(3000, 'x');

class PackageBindingTest : public UpdateRunFixture,
                           public ::testing::WithParamInterface<TBindingCase> {};

TEST_P(PackageBindingTest, PackageIsTakenOnlyForTheEntryItsSignatureNames) {
    const TBindingCase& c = GetParam();
    const QString package = QString::fromLatin1(c.Package);
    const QString served = QString::fromLatin1(c.Served);
    const QString folder = package.section(u'_', 0, 0);
    AddProduct(c.SoftId, folder);
    AddEntry(c.Id, c.SoftId, package, 1);
    FSetting.Servers.PackageKey = kTestKey;
    const QString samples = QStringLiteral(QX_SERVER_DIR "/sample/packages/");
    AddPackage(package, ReadBytes(samples + served));
    AddPackage(package + ".minisig", ReadBytes(samples + served + ".minisig"));
    if (c.Comment)
        FServer->SignPackage("packages/" + package, QString::fromUtf8(c.Comment));
    RunToCompletion();

    if (!c.Came) {
        EXPECT_EQ(FinalState(c.Id), usFinished);
        EXPECT_TRUE(FBoxes.empty());
        EXPECT_FALSE(FilesUnder(InstallFolder(folder)).isEmpty());
        EXPECT_EQ(HistoryLines().size(), 1);
        return;
    }
    EXPECT_EQ(FinalState(c.Id), usError);
    ASSERT_EQ(FBoxes.size(), 1u);
    const QString expected =
        QStringLiteral("file:%1 id:%2 product:%3").arg(package).arg(c.Id).arg(c.SoftId);
    const QString head = QStringLiteral("パッケージの署名が別の更新のものです。"
                                        "別のパッケージに差し替えられたおそれがあるため、"
                                        "更新を中止しました\r\nこの更新の署名に必要な内容：") +
                         expected + QStringLiteral("\r\n届いた署名の内容：");
    const QString& text = FBoxes[0].Text;
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    const QString came = text.mid(head.size());
    // minisign's default comment begins with the time of signing.
    const QRegularExpression shown(QStringLiteral("^%1\\r\\n%2$")
                                       .arg(QString::fromUtf8(c.Came).replace(
                                                QStringLiteral("<time>"), QStringLiteral("[0-9]+")),
                                            QRegularExpression::escape(package)));
    EXPECT_TRUE(shown.match(came).hasMatch()) << came.toStdString();
    for (const TSeen& seen : SeenOf(c.Id))
        EXPECT_TRUE(seen.State < usExtracting || seen.State == usError) << int(seen.State);
    EXPECT_TRUE(FilesUnder(TempFolder()).isEmpty())
        << FilesUnder(TempFolder()).join(", ").toStdString();
    EXPECT_TRUE(FilesUnder(InstallFolder(folder)).isEmpty());
    EXPECT_TRUE(HistoryLines().isEmpty());
    EXPECT_TRUE(ReportLines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PackageBindingTest,
    ::testing::Values(
        TBindingCase{"its own package", 104, 12, "korven9_104.zip", "korven9_104.zip", nullptr,
                     nullptr},
        TBindingCase{"older Korven9 as the newer one", 104, 12, "korven9_104.zip",
                     "korven9_101.zip", nullptr, "file:korven9_101\\.zip id:101 product:12"},
        TBindingCase{"Morvane's package at a Korven9 address", 101, 12, "korven9_101.zip",
                     "morvane_301.zip", nullptr, "file:morvane_301\\.zip id:301 product:21"},
        // The same file name and number offered for another product.
        TBindingCase{"Korven9's package for another product", 101, 21, "korven9_101.zip",
                     "korven9_101.zip", nullptr, "file:korven9_101\\.zip id:101 product:12"},
        TBindingCase{"the package under another number", 102, 12, "korven9_101.zip",
                     "korven9_101.zip", nullptr, "file:korven9_101\\.zip id:101 product:12"},
        // Right file name, but nothing says for which update or product it was signed.
        TBindingCase{"minisign's default comment", 101, 12, "korven9_101.zip", "korven9_101.zip",
                     "", "timestamp:<time> file:korven9_101\\.zip hashed"},
        TBindingCase{"the file name alone", 101, 12, "korven9_101.zip", "korven9_101.zip",
                     "file:korven9_101.zip", "file:korven9_101\\.zip"},
        // Only the exact form binds: the fields in another order or with more are refused too,
        // and a tab in the comment is shown as a blank, another control character as "?".
        TBindingCase{"fields in another order", 101, 12, "korven9_101.zip", "korven9_101.zip",
                     "id:101\tfile:korven9_101.zip\tproduct:12",
                     "id:101 file:korven9_101\\.zip product:12"},
        TBindingCase{"a field more", 101, 12, "korven9_101.zip", "korven9_101.zip",
                     "file:korven9_101.zip\tid:101\tproduct:12\tnote:\x1b",
                     "file:korven9_101\\.zip id:101 product:12 note:\\?"},
        TBindingCase{"a long comment", 101, 12, "korven9_101.zip", "korven9_101.zip",
                     kLongComment.c_str(),
                     "file:korven9_101\\.zip id:101 product:12 note:x{116}…"}),
    [](const ::testing::TestParamInfo<TBindingCase>& info) {
        std::string name = info.param.Name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
