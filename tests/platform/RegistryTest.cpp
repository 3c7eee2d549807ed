/*
 * Runs Registry::KeyExists and Registry::ReadValue against an INI file that stands in for the
 * registry. The fixture writes the file into a temporary folder and names it in QX_REGISTRY, so it
 * must be built before the first lookup. One test walks a table of key paths and value names, the
 * other points the variable at a file that does not exist.
 */
#include "platform/Registry.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// In Shift-JIS the second byte of a character can equal an ASCII letter or a backslash. Folding
// case byte by byte would turn 83 61 into 83 41 and make two different keys equal.
const std::string KanaA = "\x83\x41";  // ア: trail byte "A"
const std::string KanaDi = "\x83\x61"; // ヂ: trail byte "a"
const std::string KanaSo = "\x83\x5C"; // ソ: trail byte "\"

class RegistryStore : public ::testing::Test {
protected:
    RegistryStore() : FEnv("QX_REGISTRY", nullptr) {
        // Section names come with and without outer backslashes, "@" holds a default value, and
        // InstallDir has spaces around "=" that must not reach the value.
        WriteBytes(FFolder.Path("registry.ini"),
                   "[\\SOFTWARE\\Maker\\QXCad\\]\r\n"
                   "PATH=/opt/qxcad/\r\n"
                   "Version=3\r\n"
                   "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Draxel.exe]\r\n"
                   "@=/opt/draxel/125J/Draxel.exe\r\n"
                   "[SOFTWARE\\Hesvik\\Draxel 16]\r\n"
                   "InstallDir = /opt/draxel16\r\n"
                   "[SOFTWARE\\Empty]\r\n"
                   "[SOFTWARE\\" +
                       KanaA + "]\r\nPATH=/opt/" + KanaSo + "/\r\n" + "[SOFTWARE\\" + KanaSo +
                       "]\r\nPATH=so\r\n");
        ::setenv("QX_REGISTRY", FFolder.Path("registry.ini").c_str(), 1);
    }

    TTempFolder FFolder;
    TScopedEnv FEnv;
};

struct TCase {
    std::string KeyPath;
    std::string Name;
    bool KeyExists;
    bool ValueFound;
    std::string Value;
};

TEST_F(RegistryStore, OpensKeysAndReadsValues) {
    // A key exists only where the file has its own section: SOFTWARE\Maker is just a prefix of
    // one, so it is not found.
    const std::vector<TCase> cases = {
        {"\\SOFTWARE\\Maker\\QXCad", "PATH", true, true, "/opt/qxcad/"},
        {"SOFTWARE\\Maker\\QXCad\\", "PATH", true, true, "/opt/qxcad/"},
        {"\\software\\maker\\qxcad\\", "path", true, true, "/opt/qxcad/"},
        {"\\SOFTWARE\\Maker\\QXCad", "Missing", true, false, ""},
        {"\\SOFTWARE\\Maker\\QXCad", "", true, false, ""}, // no default value
        {"\\SOFTWARE\\Maker", "PATH", false, false, ""},
        {"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Draxel.exe", "", true, true,
         "/opt/draxel/125J/Draxel.exe"},
        {"\\SOFTWARE\\Hesvik\\Draxel 16", "InstallDir", true, true, "/opt/draxel16"},
        {"\\SOFTWARE\\Hesvik\\Draxel 13", "InstallDir", false, false, ""},
        {"\\SOFTWARE\\Empty\\", "PATH", true, false, ""},
        {"\\SOFTWARE\\" + KanaA + "\\", "PATH", true, true, "/opt/" + KanaSo + "/"},
        {"\\SOFTWARE\\" + KanaDi, "PATH", false, false, ""},        // trail byte not folded
        {"\\SOFTWARE\\" + KanaSo + "\\", "PATH", true, true, "so"}, // trail "\" kept
        {"\\SOFTWARE\\\x83", "PATH", false, false, ""},             // ... so this is another key
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.KeyPath + " / " + c.Name);
        EXPECT_EQ(Registry::KeyExists(c.KeyPath), c.KeyExists);
        // A failed read must clear the old text: each row without a value expects an empty string
        // here, not "stale".
        std::string value = "stale";
        EXPECT_EQ(Registry::ReadValue(c.KeyPath, c.Name, value), c.ValueFound);
        EXPECT_EQ(value, c.Value);
    }
}

// The constructor has already selected registry.ini, which does hold this key, so the lookups fail
// only if the new setting is followed.
TEST_F(RegistryStore, MissingStoreHasNoKeys) {
    ::setenv("QX_REGISTRY", FFolder.Path("none.ini").c_str(), 1);
    std::string value;
    EXPECT_FALSE(Registry::KeyExists("\\SOFTWARE\\Maker\\QXCad"));
    EXPECT_FALSE(Registry::ReadValue("\\SOFTWARE\\Maker\\QXCad", "PATH", value));
}

} // namespace
