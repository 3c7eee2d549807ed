/*
 * Checks how DataProtection turns text into a storable value and back, and where its key file
 * lives and how it is guarded. The fixture points QX_KEY_FILE into a fresh temporary folder, so
 * the first ProtectText of a test has to create the key and later calls share it. The location
 * test sets the environment itself and only asks for the resulting path.
 */
#include "platform/DataProtection.h"
#include "platform/Paths.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>
#include <vector>

using namespace std::string_literals;

namespace {

// Each test protects with a key file of its own, in a folder that does not exist yet.
class DataProtectionKey : public ::testing::Test {
protected:
    DataProtectionKey() : FEnv("QX_KEY_FILE", KeyFile().c_str()) {}
    std::string KeyFile() const { return FFolder.Path("config/datakey"); }

    // Declared before FEnv because members are initialised in declaration order and FEnv's
    // initialiser already needs the folder's path.
    TTempFolder FFolder;
    TScopedEnv FEnv;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(DataProtectionKey, RoundTrips) {
    // The s suffix keeps the whole text around the NUL; as a plain C string it would end after
    // "nul".
    const std::vector<std::string> plains = {
        "",
        "secret",
        "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68", // パスワード in code page 932
        "nul\0inside"s,
        std::string(1000, 'p'),
    };
    for (const std::string& plain : plains) {
        SCOPED_TRACE(plain);
        std::string stored = DataProtection::ProtectText(plain);
        EXPECT_EQ(stored.rfind(DataProtection::Prefix, 0), 0u);
        EXPECT_EQ(stored.find_first_of("=\r\n\" "), std::string::npos) << "not a plain INI value";
        // Searching for an empty text succeeds at position 0, so the check would fail for it
        // whatever was stored.
        if (!plain.empty()) {
            EXPECT_EQ(stored.find(plain), std::string::npos) << "stored in clear";
        }
        EXPECT_NE(DataProtection::ProtectText(plain), stored) << "nonce reused";
        // A filled output shows that the empty text is really written back, not just left empty.
        std::string back = "stale";
        ASSERT_TRUE(DataProtection::UnprotectText(stored, back));
        EXPECT_EQ(back, plain);
    }
}

TEST_F(DataProtectionKey, RejectsWhatIsNotProtectedWithThisKey) {
    std::string stored = DataProtection::ProtectText("secret");
    std::string tampered = stored;
    // The replacement always differs from the old character and stays in the Base64 alphabet, so
    // the value must be rejected for its content, not its spelling.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    std::string otherKey;
    {
        // The other key applies only in this block; the cases below run with the fixture's key
        // again.
        TScopedEnv other("QX_KEY_FILE", FFolder.Path("other").c_str());
        otherKey = DataProtection::ProtectText("secret");
    }
    struct TCase {
        const char* Name;
        std::string Stored;
    };
    // Eight 'A's decode to just 6 bytes, and cutting 4 characters drops 3 bytes of Base64 data.
    const std::vector<TCase> cases = {
        {"plain password", "secret"},
        {"empty", ""},
        {"prefix alone", DataProtection::Prefix},
        {"prefix without its colon", stored.substr(0, 5) + stored.substr(6)},
        {"not Base64", DataProtection::Prefix + "!!!!"s},
        {"too short for nonce and tag", DataProtection::Prefix + "AAAAAAAA"s},
        {"tampered", tampered},
        {"cut short", stored.substr(0, stored.size() - 4)},
        {"another key", otherKey},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string plain = "untouched";
        EXPECT_FALSE(DataProtection::UnprotectText(c.Stored, plain));
        EXPECT_EQ(plain, "untouched");
    }
}

TEST_F(DataProtectionKey, KeyFileIsPrivateAndReused) {
    std::string plain;
    // This has to come before the first ProtectText, which creates the key file.
    EXPECT_FALSE(DataProtection::UnprotectText(DataProtection::Prefix + "AAAA"s, plain));
    EXPECT_FALSE(Paths::FileExists(KeyFile())) << "reading must not create the key";

    std::string first = DataProtection::ProtectText("secret");
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
    EXPECT_EQ(ModeOf(FFolder.Path("config")), 0700u);
    std::string key = ReadBytes(KeyFile());
    EXPECT_EQ(key.size(), 32u);

    std::string second = DataProtection::ProtectText("secret");
    EXPECT_EQ(ReadBytes(KeyFile()), key);
    ASSERT_TRUE(DataProtection::UnprotectText(first, plain));
    EXPECT_EQ(plain, "secret");

    // With 5 bytes instead of 32, protecting throws, while unprotecting only returns false.
    WriteBytes(KeyFile(), "short");
    EXPECT_THROW(DataProtection::ProtectText("secret"), std::system_error);
    EXPECT_FALSE(DataProtection::UnprotectText(second, plain));
}

TEST(DataProtection, KeyFileLocation) {
    struct TCase {
        const char* KeyFile;
        const char* ConfigHome;
        std::string Expected;
    };
    // A non-empty QX_KEY_FILE wins, then an absolute XDG_CONFIG_HOME, then .config under HOME.
    // "relative/cfg" is passed over, so that case ends in /home/u/.config.
    const std::vector<TCase> cases = {
        {"/keys/mine", "/cfg", "/keys/mine"},
        {nullptr, "/cfg", "/cfg/qxsupporttool/datakey"},
        {"", "/cfg", "/cfg/qxsupporttool/datakey"},
        {nullptr, nullptr, "/home/u/.config/qxsupporttool/datakey"},
        {nullptr, "relative/cfg", "/home/u/.config/qxsupporttool/datakey"},
    };
    TScopedEnv home("HOME", "/home/u");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        TScopedEnv keyFile("QX_KEY_FILE", c.KeyFile);
        TScopedEnv config("XDG_CONFIG_HOME", c.ConfigHome);
        EXPECT_EQ(DataProtection::KeyFilePath(), c.Expected);
    }
}

} // namespace
