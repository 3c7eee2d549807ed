/*
 * Drives TSoftElement::DetectInstall through tables of cases and compares the key, value name,
 * folder and found flag it leaves in an entry. The base fixture points the registry store at a
 * file in a temporary directory through QX_REGISTRY. Detect then builds a new folder, store and
 * entry for a case, in that order, because texts with "$R" need the folder first. Two derived
 * fixtures split the rules: maker's products read PATH under the key the server sent, while the
 * partner CAD gets its key from the version. Environment and working folder are process-wide, so
 * they are put back after a test.
 */
#include "inventory/InventoryTestSupport.h"

#include "common/Cp932.h"
#include "inventory/SoftList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One detection: the registry store and files of the case, the entry before detection (as the
// server sends it, plus the local folder fields) and what detection leaves in it.
struct Case {
    const char* name = "";
    // Text of the whole store file, with sections as keys in square brackets; an empty text leaves
    // a store without keys.
    QString registry = "";
    QStringList files = {}; // created in the case's folder
    // Decides who wins when a folder was set by hand: the cases expect kind 0 to keep it, and
    // kinds 1 and 2 to follow the registry.
    int kind = 0;
    // "900" together with kind 0 is the partner CAD; the cases treat 900 with kind 1, and even a
    // code that is no number, as a maker's product.
    QString code = "120";
    QString version = "9.0";
    // Written with slashes, as in a server line; the entry is expected to hold it with
    // backslashes.
    QString key = "SOFTWARE/Quorin/Korven9";
    QString exe = "Korven9";
    bool manual = false;
    // The entry's folder before detection. Without the manual flag it is a leftover that detection
    // has to replace or empty.
    QString folder = "";
    QString expectValueName = "PATH";
    QString expectFolder = "";
    bool expectFound = false;
    QString expectKey = ""; // partner CAD; the maker's products keep the server's key
};

// Detection against a registry store file and install folders of the test's own. "$R" in the
// texts of a case stands for the case's folder, which is also the working folder, so that a
// relative path would be found if detection took one.
class DetectInstall : public ::testing::Test {
protected:
    // The old environment and working folder must be saved before they are overwritten here. The
    // store file itself does not exist until WriteRegistry runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousStore = qgetenv("QX_REGISTRY");
        previousFolder = QDir::currentPath();
        qputenv("QX_REGISTRY", QFile::encodeName(dir.filePath("registry.ini")));
        NewRoot();
    }
    // Leaves the case's folder before the member dir is destroyed and removes the tree, since some
    // platforms refuse to delete a current folder. A null previousStore means the variable was not
    // set at all, which differs from set but empty, so it is unset again.
    void TearDown() override {
        QDir::setCurrent(previousFolder);
        if (previousStore.isNull())
            qunsetenv("QX_REGISTRY");
        else
            qputenv("QX_REGISTRY", previousStore);
    }
    // A fresh, empty folder for the next case.
    void NewRoot() {
        // The number goes up before use: SetUp makes "case1", and the first Detect of a test then
        // works in "case2". Files of an earlier case therefore can't make a later one pass.
        root = dir.filePath(QString("case%1").arg(++cases));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir::setCurrent(root));
    }
    // Takes the text by value because QString::replace changes the string in place.
    QString Rooted(QString text) const { return text.replace("$R", root); }
    // Truncating drops the previous case's keys. The file is closed when f goes out of scope, so
    // the text is on disk before detection reads it.
    void WriteRegistry(const QString& text) const {
        QFile f(dir.filePath("registry.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Cp932::Encode(Rooted(text)));
    }
    // Creates an empty file and any parent folders, as only existence matters. "k9/Korven9.exe/x"
    // thus makes Korven9.exe a folder, which must not count as the executable.
    void CreateFile(const QString& relative) const {
        const QString path = root + "/" + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Sets up the case's folder, registry and entry, and runs the detection.
    TSoftElement Detect(const Case& c) {
        // Must come first: WriteRegistry, CreateFile and Rooted all use the new root.
        NewRoot();
        WriteRegistry(c.registry);
        for (const QString& f : c.files)
            CreateFile(f);
        TSoftElement e;
        // Builds the twelve fields of a server line, by default
        // "1,T,9.0,,SOFTWARE/Quorin/Korven9,0,120,0,0,,Korven9,0". The four texts are filled in by
        // one call, so a percent sign in one of them is not taken for a place marker of another.
        e.ParseText(
            QString("1,T,%1,,%2,0,%3,0,0,,%4,%5").arg(c.version, c.key, c.code, c.exe).arg(c.kind));
        // The local fields follow separately, since the twelve-field line has no place for them.
        e.FManualPath = c.manual;
        e.FInstallPath = Rooted(c.folder);
        e.FFound = !c.expectFound; // detection must set it either way
        e.DetectInstall();
        return e;
    }

    QTemporaryDir dir;
    QString root;
    // Counts folders, not table rows. The tests' local tables have the same name and hide it, but
    // NewRoot still uses this member.
    int cases = 0;
    QByteArray previousStore;
    QString previousFolder;
};

// Adds nothing to the fixture; it groups the tests of products whose key comes from the server.
class MakerProducts : public DetectInstall {};

// PATH is taken as the folder as it stands apart from its backslashes, and the executable name is
// appended directly. "$R/k9" without a final slash therefore stays so and finds nothing, although
// k9/Korven9.exe exists. A missing key or an empty version empties the folder unless it was set by
// hand; a kept one still counts as not found, even with the executable in it.
TEST_F(MakerProducts, FolderFromPathValue) {
    const QString k9 = "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=$R/k9/\r\n";
    // In CP932 the second byte of both ソ and 表 is 0x5C, the backslash. Code that looked for
    // separators in the encoded bytes would cut the key or the folder in the middle of a
    // character.
    const QString so = QString::fromUtf8("ソフト表");
    // The rows give only what differs from the defaults of Case, so an omitted expectation means
    // value name PATH, no folder and not found.
    const std::vector<Case> cases = {
        {.name = "kind 0 found",
         .registry = k9,
         .files = {"k9/Korven9.exe"},
         .folder = "/old/",
         .expectFolder = "$R/k9/",
         .expectFound = true},
        {.name = "executable missing", .registry = k9, .expectFolder = "$R/k9/"},
        {.name = "executable name is a folder",
         .registry = k9,
         .files = {"k9/Korven9.exe/x"},
         .expectFolder = "$R/k9/"},
        {.name = "key path in other letter case",
         .registry = "[\\software\\quorin\\korven9\\]\r\nPATH=$R/k9/\r\n",
         .files = {"k9/Korven9.exe"},
         .expectFolder = "$R/k9/",
         .expectFound = true},
        {.name = "Japanese key and folder",
         .registry = "[SOFTWARE\\Quorin\\" + so + "]\r\nPATH=$R/" + so + "/\r\n",
         .files = {so + "/Korven9.exe"},
         .key = "SOFTWARE/Quorin/" + so,
         .expectFolder = "$R/" + so + "/",
         .expectFound = true},
        {.name = "value written with backslashes",
         .registry = "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=$R\\k9\\\r\n",
         .files = {"k9/Korven9.exe"},
         .expectFolder = "$R/k9/",
         .expectFound = true},
        {.name = "drive-letter value names no folder here",
         .registry = "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=C:\\k9\\\r\n",
         .files = {"C:/k9/Korven9.exe"}},
        {.name = "value without trailing separator gets none",
         .registry = "[SOFTWARE\\Quorin\\Korven9]\r\nPATH=$R/k9\r\n",
         .files = {"k9/Korven9.exe"},
         .expectFolder = "$R/k9"},
        {.name = "key missing", .files = {"k9/Korven9.exe"}, .folder = "$R/k9/"},
        {.name = "key missing, folder set by hand",
         .files = {"k9/Korven9.exe"},
         .manual = true,
         .folder = "$R/k9/",
         .expectFolder = "$R/k9/"},
        {.name = "empty version",
         .registry = k9,
         .files = {"k9/Korven9.exe"},
         .version = "",
         .folder = "$R/k9/"},
        {.name = "empty version, folder set by hand",
         .registry = k9,
         .files = {"k9/Korven9.exe"},
         .version = "",
         .manual = true,
         .folder = "$R/k9/",
         .expectFolder = "$R/k9/"},
        {.name = "kind 0 keeps the folder set by hand",
         .registry = k9,
         .files = {"mine/Korven9.exe"},
         .manual = true,
         .folder = "$R/mine/",
         .expectFolder = "$R/mine/",
         .expectFound = true},
        {.name = "kind 0, hand-set folder without executable",
         .registry = k9,
         .files = {"k9/Korven9.exe"},
         .manual = true,
         .folder = "$R/mine/",
         .expectFolder = "$R/mine/"},
        {.name = "product code not a number counts as a maker's product",
         .registry = k9,
         .files = {"k9/Korven9.exe"},
         .code = "x9",
         .expectFolder = "$R/k9/",
         .expectFound = true},
        {.name = "kind 1 takes the registry's folder over the hand-set one",
         .registry = k9,
         .files = {"k9/Korven9.exe"},
         .kind = 1,
         .manual = true,
         .folder = "$R/mine/",
         .expectFolder = "$R/k9/",
         .expectFound = true},
        {.name = "kind 2 key without PATH empties even a hand-set folder",
         .registry = "[SOFTWARE\\Quorin\\Korven9]\r\nOther=$R/k9/\r\n",
         .files = {"mine/Korven9.exe"},
         .kind = 2,
         .manual = true,
         .folder = "$R/mine/"},
        {.name = "kind 1 on code 900 reads PATH",
         .registry = "[SOFTWARE\\Hesvik\\Draxel 16]\r\nPATH=$R/d/\r\n",
         .files = {"d/Draxel.exe"},
         .kind = 1,
         .code = "900",
         .version = "2011",
         .key = "SOFTWARE/Hesvik/Draxel 16",
         .exe = "Draxel",
         .expectFolder = "$R/d/",
         .expectFound = true},
    };
    for (const Case& c : cases) {
        const TSoftElement e = Detect(c);
        // The key gets backslashes and a closing one: "SOFTWARE/Quorin/Korven9" becomes
        // "SOFTWARE\Quorin\Korven9\". The copy is needed because replace would change the constant
        // case.
        EXPECT_EQ(e.FRegKey, QString(c.key).replace('/', '\\') + '\\') << c.name;
        EXPECT_EQ(e.FRegValueName, c.expectValueName) << c.name;
        EXPECT_EQ(e.FInstallPath, Rooted(c.expectFolder)) << c.name;
        EXPECT_EQ(e.FFound, c.expectFound) << c.name;
        // Both flags must be set whatever the outcome, also when the key is missing.
        EXPECT_TRUE(e.FReservedFlag1 && e.FReservedFlag2) << c.name;
        EXPECT_FALSE(e.FPartnerProduct) << c.name;
    }
}

// The store has a section with an empty name and a PATH that leads to a real executable, so a
// lookup with an empty key would succeed if it were tried. The entry is filled by hand and given
// no key.
TEST_F(MakerProducts, EmptyKeyFindsNothing) {
    WriteRegistry("[]\r\nPATH=$R/k9/\r\n");
    CreateFile("k9/Korven9.exe");
    for (bool manual : {false, true}) {
        TSoftElement e;
        e.FVersion = "9.0";
        e.FExeName = "Korven9";
        e.FRegValueName = "PATH";
        e.FManualPath = manual;
        // The folder really holds the executable, so a false FFound comes from the missing key and
        // not from a missing file.
        e.FInstallPath = Rooted("$R/k9/");
        e.FFound = true;
        e.DetectInstall();
        // Here the value name is emptied too, unlike the cases with a key, where PATH stays even
        // if nothing is found.
        EXPECT_EQ(e.FRegValueName, "");
        EXPECT_FALSE(e.FFound);
        EXPECT_EQ(e.FInstallPath, manual ? Rooted("$R/k9/") : "");
    }
}

// The file lies in root, which is also the working folder. With no install folder, a bare
// "Korven9.exe" would be found there as a relative path, and the first check rules that out.
TEST_F(DetectInstall, CheckExecutableNeedsAFolder) {
    TSoftElement e;
    e.FExeName = "Korven9";
    CreateFile("Korven9.exe");
    EXPECT_FALSE(e.CheckExecutable()); // never the working folder
    // The slash is required, because folder and file name are joined without adding one.
    e.FInstallPath = root + "/";
    EXPECT_TRUE(e.CheckExecutable());
    EXPECT_TRUE(e.FFound);
}

class PartnerCad : public DetectInstall {};

// The version selects one of three ways. Years read InstallDir under a numbered key; both expected
// pairs fit year minus 1995, so 2011 gives 16 and 2008 gives 13. Old numbers such as 120 or 85
// read the App Paths entry, and its folder must belong to that version. For "0", an empty text or
// "V12" there is no key, and even a folder set by hand is emptied, unlike a maker's product with
// an empty version.
TEST_F(PartnerCad, KeyAndFolderFollowTheVersion) {
    const QString appPaths =
        "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Draxel.exe";
    // "@" is the key's default value, which is why the expected value name is empty. It holds the
    // full path of the executable; the folder is what remains before the file name, with its final
    // slash.
    const QString oldKey = "[" + appPaths + "]\r\n";
    // Expected keys of the partner CAD start with a backslash and end without one, the reverse of
    // the maker's form. The year sections in the store lack the leading backslash and must still
    // be matched.
    const QString y16 = "\\SOFTWARE\\Hesvik\\Draxel 16";
    // An old version is recognised by its folder, with letter case: 120 accepts "Draxel120J" but
    // neither "Draxel125J" nor "draxel120j", and 85 accepts "V85J". InstallDir, unlike PATH, gets
    // a missing final slash added. The row without InstallDir puts Draxel.exe in the working
    // folder, to show that an empty folder is not searched there.
    const std::vector<Case> cases = {
        {.name = "2011: Draxel 16, separator added",
         .registry = "[SOFTWARE\\Hesvik\\Draxel 16]\r\nInstallDir=$R/d2011\r\n",
         .files = {"d2011/Draxel.exe"},
         .version = "2011",
         .expectValueName = "InstallDir",
         .expectFolder = "$R/d2011/",
         .expectFound = true,
         .expectKey = y16},
        {.name = "2008: Draxel 13",
         .registry = "[SOFTWARE\\Hesvik\\Draxel 13]\r\nInstallDir=$R/d2008/\r\n",
         .files = {"d2008/Draxel.exe"},
         .version = "2008",
         .expectValueName = "InstallDir",
         .expectFolder = "$R/d2008/",
         .expectFound = true,
         .expectKey = "\\SOFTWARE\\Hesvik\\Draxel 13"},
        {.name = "year key missing",
         .registry = "[SOFTWARE\\Hesvik\\Draxel 13]\r\nInstallDir=$R/d/\r\n",
         .version = "2011",
         .folder = "$R/x/",
         .expectValueName = "InstallDir",
         .expectKey = y16},
        {.name = "year key without InstallDir",
         .registry = "[SOFTWARE\\Hesvik\\Draxel 16]\r\nPATH=$R/d/\r\n",
         .files = {"Draxel.exe"},
         .version = "2011",
         .expectValueName = "InstallDir",
         .expectKey = y16},
        {.name = "year version keeps the folder set by hand",
         .registry = "[SOFTWARE\\Hesvik\\Draxel 16]\r\nInstallDir=$R/d2011\r\n",
         .files = {"mine/Draxel.exe"},
         .version = "2011",
         .manual = true,
         .folder = "$R/mine/",
         .expectValueName = "InstallDir",
         .expectFolder = "$R/mine/",
         .expectFound = true,
         .expectKey = y16},
        {.name = "old 120 in its 120J folder",
         .registry = oldKey + "@=$R/Draxel120J/Draxel.exe\r\n",
         .files = {"Draxel120J/Draxel.exe"},
         .version = "120",
         .expectValueName = "",
         .expectFolder = "$R/Draxel120J/",
         .expectFound = true,
         .expectKey = appPaths},
        {.name = "old 85 registered with backslashes",
         .registry = oldKey + "@=$R\\V85J\\Draxel.exe\r\n",
         .files = {"V85J/Draxel.exe"},
         .version = "85",
         .expectValueName = "",
         .expectFolder = "$R/V85J/",
         .expectFound = true,
         .expectKey = appPaths},
        {.name = "old 120 registered in another version's folder",
         .registry = oldKey + "@=$R/Draxel125J/Draxel.exe\r\n",
         .files = {"Draxel125J/Draxel.exe"},
         .version = "120",
         .expectValueName = "",
         .expectKey = appPaths},
        {.name = "old version folder test is case-sensitive",
         .registry = oldKey + "@=$R/draxel120j/Draxel.exe\r\n",
         .files = {"draxel120j/Draxel.exe"},
         .version = "120",
         .expectValueName = "",
         .expectKey = appPaths},
        {.name = "old version keeps the folder set by hand",
         .registry = oldKey + "@=$R/Draxel125J/Draxel.exe\r\n",
         .files = {"mine/Draxel.exe"},
         .version = "125",
         .manual = true,
         .folder = "$R/mine/",
         .expectValueName = "",
         .expectFolder = "$R/mine/",
         .expectFound = true,
         .expectKey = appPaths},
        {.name = "old key missing", .version = "110", .expectValueName = "", .expectKey = appPaths},
        {.name = "version 0",
         .registry = "[SOFTWARE\\Hesvik\\Draxel]\r\nPATH=$R/d/\r\n",
         .files = {"mine/Draxel.exe"},
         .version = "0",
         .manual = true,
         .folder = "$R/mine/",
         .expectValueName = ""},
        {.name = "empty version",
         .files = {"mine/Draxel.exe"},
         .version = "",
         .manual = true,
         .folder = "$R/mine/",
         .expectValueName = ""},
        {.name = "version not a number",
         .files = {"mine/Draxel.exe"},
         .version = "V12",
         .manual = true,
         .folder = "$R/mine/",
         .expectValueName = ""},
    };
    // Copies the case, because the three fields common to the table are filled in here.
    for (Case c : cases) {
        c.code = "900";
        // The key from the server must not be used: the row "version 0" has a PATH under exactly
        // this key and still expects no key and no folder.
        c.key = "SOFTWARE/Hesvik/Draxel";
        c.exe = "Draxel";
        const TSoftElement e = Detect(c);
        EXPECT_EQ(e.FRegKey, c.expectKey) << c.name;
        EXPECT_EQ(e.FRegValueName, c.expectValueName) << c.name;
        EXPECT_EQ(e.FInstallPath, Rooted(c.expectFolder)) << c.name;
        EXPECT_EQ(e.FFound, c.expectFound) << c.name;
        // The mark depends on the product, not on success, so it is expected for unusable versions
        // too.
        EXPECT_TRUE(e.FPartnerProduct) << c.name;
    }
}

} // namespace
