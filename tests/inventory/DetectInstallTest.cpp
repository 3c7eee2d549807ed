#include "inventory/InventoryTestSupport.h"

#include "common/Cp932.h"
#include "inventory/SoftList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    QString registry;
    QStringList files; // created in the case's folder
    // the entry before detection
    int kind;
    QString code;
    QString version;
    QString key; // as the server sends it
    QString exe;
    bool manual;
    QString folder;
    // after detection
    QString expectKey; // partner CAD only; the maker's products keep the server's key
    QString expectValueName;
    QString expectFolder;
    bool expectFound;
};

// Detection against a registry store file and install folders of the test's own. "$R" in the
// texts of a case stands for the case's folder, which is also the working folder, so that a
// relative path would be found if detection took one.
class DetectInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousStore = qgetenv("QX_REGISTRY");
        previousFolder = QDir::currentPath();
        qputenv("QX_REGISTRY", QFile::encodeName(dir.filePath("registry.ini")));
        NewRoot();
    }
    void TearDown() override {
        QDir::setCurrent(previousFolder);
        if (previousStore.isNull())
            qunsetenv("QX_REGISTRY");
        else
            qputenv("QX_REGISTRY", previousStore);
    }
    // A fresh, empty folder for the next case.
    void NewRoot() {
        root = dir.filePath(QString("case%1").arg(++cases));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir::setCurrent(root));
    }
    QString Rooted(QString text) const { return text.replace("$R", root); }
    void WriteRegistry(const QString& text) const {
        QFile f(dir.filePath("registry.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Cp932::Encode(Rooted(text)));
    }
    void CreateFile(const QString& relative) const {
        const QString path = root + "/" + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Sets up the case's folder, registry and entry, and runs the detection.
    TSoftElement Detect(const Case& c) {
        NewRoot();
        WriteRegistry(c.registry);
        for (const QString& f : c.files)
            CreateFile(f);
        TSoftElement e;
        e.ParseText(
            QString("1,T,%1,,%2,0,%3,0,0,,%4,%5").arg(c.version, c.key, c.code, c.exe).arg(c.kind));
        e.FManualPath = c.manual;
        e.FInstallPath = Rooted(c.folder);
        e.FFound = !c.expectFound; // detection must set it either way
        e.DetectInstall();
        return e;
    }

    QTemporaryDir dir;
    QString root;
    int cases = 0;
    QByteArray previousStore;
    QString previousFolder;
};

class MakerProducts : public DetectInstall {};

TEST_F(MakerProducts, FolderFromPathValue) {
    const QString k9 = "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=$R/k9/\r\n";
    const QString so = QString::fromUtf8("ソフト表");
    const std::vector<Case> cases = {
        {"kind 0 found",
         k9,
         {"k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "/old/",
         "",
         "PATH",
         "$R/k9/",
         true},
        {"executable missing",
         k9,
         {},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "",
         "",
         "PATH",
         "$R/k9/",
         false},
        {"executable name is a folder",
         k9,
         {"k9/Korven9.exe/x"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "",
         "",
         "PATH",
         "$R/k9/",
         false},
        {"key path in other letter case",
         "[\\software\\quorin\\korven9\\]\r\nPATH=$R/k9/\r\n",
         {"k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "",
         "",
         "PATH",
         "$R/k9/",
         true},
        {"Japanese key and folder",
         "[SOFTWARE\\Quorin\\" + so + "]\r\nPATH=$R/" + so + "/\r\n",
         {so + "/Lintra.exe"},
         0,
         "130",
         "3.2",
         "SOFTWARE/Quorin/" + so,
         "Lintra",
         false,
         "",
         "",
         "PATH",
         "$R/" + so + "/",
         true},
        {"value written with backslashes",
         "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=$R\\k9\\\r\n",
         {"k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "",
         "",
         "PATH",
         "$R/k9/",
         true},
        {"drive-letter value names no folder here",
         "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=C:\\k9\\\r\n",
         {"C:/k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "",
         "",
         "PATH",
         "",
         false},
        {"value without trailing separator gets none",
         "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=$R/k9\r\n",
         {"k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "",
         "",
         "PATH",
         "$R/k9",
         false},
        {"key missing",
         "",
         {"k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "$R/k9/",
         "",
         "PATH",
         "",
         false},
        {"key missing, folder set by hand",
         "",
         {"k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         true,
         "$R/k9/",
         "",
         "PATH",
         "$R/k9/",
         false},
        {"empty version",
         k9,
         {"k9/Korven9.exe"},
         0,
         "120",
         "",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "$R/k9/",
         "",
         "PATH",
         "",
         false},
        {"empty version, folder set by hand",
         k9,
         {"k9/Korven9.exe"},
         0,
         "120",
         "",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         true,
         "$R/k9/",
         "",
         "PATH",
         "$R/k9/",
         false},
        {"kind 0 keeps the folder set by hand",
         k9,
         {"mine/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         true,
         "$R/mine/",
         "",
         "PATH",
         "$R/mine/",
         true},
        {"kind 0, hand-set folder without executable",
         k9,
         {"k9/Korven9.exe"},
         0,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         true,
         "$R/mine/",
         "",
         "PATH",
         "$R/mine/",
         false},
        {"product code not a number counts as a maker's product",
         k9,
         {"k9/Korven9.exe"},
         0,
         "x9",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         false,
         "",
         "",
         "PATH",
         "$R/k9/",
         true},
        {"kind 1 takes the registry's folder over the hand-set one",
         k9,
         {"k9/Korven9.exe"},
         1,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         true,
         "$R/mine/",
         "",
         "PATH",
         "$R/k9/",
         true},
        {"kind 2 key without PATH empties even a hand-set folder",
         "[SOFTWARE\\Quorin\\Korven9]\r\nOther=$R/k9/\r\n",
         {"mine/Korven9.exe"},
         2,
         "120",
         "9.0",
         "SOFTWARE/Quorin/Korven9",
         "Korven9",
         true,
         "$R/mine/",
         "",
         "PATH",
         "",
         false},
        {"kind 1 on code 900 reads PATH",
         "[SOFTWARE\\Hesvik\\Draxel 16]\r\nPATH=$R/d/\r\n",
         {"d/Draxel.exe"},
         1,
         "900",
         "2011",
         "SOFTWARE/Hesvik/Draxel 16",
         "Draxel",
         false,
         "",
         "",
         "PATH",
         "$R/d/",
         true},
    };
    for (const Case& c : cases) {
        const TSoftElement e = Detect(c);
        EXPECT_EQ(e.FRegKey, QString(c.key).replace('/', '\\') + '\\') << c.name;
        EXPECT_EQ(e.FRegValueName, c.expectValueName) << c.name;
        EXPECT_EQ(e.FInstallPath, Rooted(c.expectFolder)) << c.name;
        EXPECT_EQ(e.FFound, c.expectFound) << c.name;
        EXPECT_TRUE(e.FReservedFlag1 && e.FReservedFlag2) << c.name;
        EXPECT_FALSE(e.FPartnerProduct) << c.name;
    }
}

TEST_F(MakerProducts, EmptyKeyFindsNothing) {
    WriteRegistry("[]\r\nPATH=$R/k9/\r\n");
    CreateFile("k9/Korven9.exe");
    for (bool manual : {false, true}) {
        TSoftElement e;
        e.FVersion = "9.0";
        e.FExeName = "Korven9";
        e.FRegValueName = "PATH";
        e.FManualPath = manual;
        e.FInstallPath = Rooted("$R/k9/");
        e.FFound = true;
        e.DetectInstall();
        EXPECT_EQ(e.FRegValueName, "");
        EXPECT_FALSE(e.FFound);
        EXPECT_EQ(e.FInstallPath, manual ? Rooted("$R/k9/") : "");
    }
}

TEST_F(DetectInstall, CheckExecutableNeedsAFolder) {
    TSoftElement e;
    e.FExeName = "Korven9";
    CreateFile("Korven9.exe");
    EXPECT_FALSE(e.CheckExecutable()); // never the working folder
    e.FInstallPath = root + "/";
    EXPECT_TRUE(e.CheckExecutable());
    EXPECT_TRUE(e.FFound);
}

class PartnerCad : public DetectInstall {};

TEST_F(PartnerCad, KeyAndFolderFollowTheVersion) {
    const QString appPaths =
        "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Draxel.exe";
    const QString appPathsSection =
        "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Draxel.exe]\r\n";
    const QString server = "SOFTWARE/Hesvik/Draxel";
    const std::vector<Case> cases = {
        {"2011: Draxel 16, separator added",
         "[SOFTWARE\\Hesvik\\Draxel 16]\r\nInstallDir=$R/d2011\r\n",
         {"d2011/Draxel.exe"},
         0,
         "900",
         "2011",
         server,
         "Draxel",
         false,
         "",
         "\\SOFTWARE\\Hesvik\\Draxel 16",
         "InstallDir",
         "$R/d2011/",
         true},
        {"2008: Draxel 13",
         "[SOFTWARE\\Hesvik\\Draxel 13]\r\nInstallDir=$R/d2008/\r\n",
         {"d2008/Draxel.exe"},
         0,
         "900",
         "2008",
         server,
         "Draxel",
         false,
         "",
         "\\SOFTWARE\\Hesvik\\Draxel 13",
         "InstallDir",
         "$R/d2008/",
         true},
        {"year key missing",
         "[SOFTWARE\\Hesvik\\Draxel 13]\r\nInstallDir=$R/d2008/\r\n",
         {},
         0,
         "900",
         "2011",
         server,
         "Draxel",
         false,
         "$R/x/",
         "\\SOFTWARE\\Hesvik\\Draxel 16",
         "InstallDir",
         "",
         false},
        {"year key without InstallDir",
         "[SOFTWARE\\Hesvik\\Draxel 16]\r\nPATH=$R/d/\r\n",
         {},
         0,
         "900",
         "2011",
         server,
         "Draxel",
         false,
         "",
         "\\SOFTWARE\\Hesvik\\Draxel 16",
         "InstallDir",
         "",
         false},
        {"year version keeps the folder set by hand",
         "[SOFTWARE\\Hesvik\\Draxel 16]\r\nInstallDir=$R/d2011\r\n",
         {"mine/Draxel.exe"},
         0,
         "900",
         "2011",
         server,
         "Draxel",
         true,
         "$R/mine/",
         "\\SOFTWARE\\Hesvik\\Draxel 16",
         "InstallDir",
         "$R/mine/",
         true},
        {"old 120 in its 120J folder",
         appPathsSection + "@=$R/Draxel120J/Draxel.exe\r\n",
         {"Draxel120J/Draxel.exe"},
         0,
         "900",
         "120",
         server,
         "Draxel",
         false,
         "",
         appPaths,
         "",
         "$R/Draxel120J/",
         true},
        {"old 85 registered with backslashes",
         appPathsSection + "@=$R\\V85J\\Draxel.exe\r\n",
         {"V85J/Draxel.exe"},
         0,
         "900",
         "85",
         server,
         "Draxel",
         false,
         "",
         appPaths,
         "",
         "$R/V85J/",
         true},
        {"old 120 registered in another version's folder",
         appPathsSection + "@=$R/Draxel125J/Draxel.exe\r\n",
         {"Draxel125J/Draxel.exe"},
         0,
         "900",
         "120",
         server,
         "Draxel",
         false,
         "",
         appPaths,
         "",
         "",
         false},
        {"old version folder test is case-sensitive",
         appPathsSection + "@=$R/draxel120j/Draxel.exe\r\n",
         {"draxel120j/Draxel.exe"},
         0,
         "900",
         "120",
         server,
         "Draxel",
         false,
         "",
         appPaths,
         "",
         "",
         false},
        {"old version keeps the folder set by hand",
         appPathsSection + "@=$R/Draxel125J/Draxel.exe\r\n",
         {"mine/Draxel.exe"},
         0,
         "900",
         "125",
         server,
         "Draxel",
         true,
         "$R/mine/",
         appPaths,
         "",
         "$R/mine/",
         true},
        {"old key missing",
         "",
         {},
         0,
         "900",
         "110",
         server,
         "Draxel",
         false,
         "",
         appPaths,
         "",
         "",
         false},
        {"version 0",
         "[SOFTWARE\\Hesvik\\Draxel]\r\nPATH=$R/d/\r\n",
         {"mine/Draxel.exe"},
         0,
         "900",
         "0",
         server,
         "Draxel",
         true,
         "$R/mine/",
         "",
         "",
         "",
         false},
        {"empty version",
         "",
         {"mine/Draxel.exe"},
         0,
         "900",
         "",
         server,
         "Draxel",
         true,
         "$R/mine/",
         "",
         "",
         "",
         false},
        {"version not a number",
         "",
         {"mine/Draxel.exe"},
         0,
         "900",
         "V12",
         server,
         "Draxel",
         true,
         "$R/mine/",
         "",
         "",
         "",
         false},
    };
    for (const Case& c : cases) {
        const TSoftElement e = Detect(c);
        EXPECT_EQ(e.FRegKey, c.expectKey) << c.name;
        EXPECT_EQ(e.FRegValueName, c.expectValueName) << c.name;
        EXPECT_EQ(e.FInstallPath, Rooted(c.expectFolder)) << c.name;
        EXPECT_EQ(e.FFound, c.expectFound) << c.name;
        EXPECT_TRUE(e.FPartnerProduct) << c.name;
    }
}

} // namespace
