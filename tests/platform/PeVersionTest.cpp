#include "platform/PeVersion.h"

#include "ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = fs::path(QX_FIXTURES_DIR) / "pe";

std::optional<std::string> FileVersion(const fs::path& file) {
    std::string version = "unchanged";
    if (!ReadPeFileVersion(file.string(), version))
        return std::nullopt;
    return version;
}

} // namespace

TEST(ReadPeFileVersion, FixturesGiveTheJapaneseTablesFileVersion) {
    struct Case {
        const char* file;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases = {
        {"ja.exe", "5.50.0.0"},               // after a 040904B0 table saying 9.9.9.9
        {"pe32plus.exe", "6.0.0.0 ベータ版"}, // table written "041103a4"
        {"short_version.exe", "1.2"},
        {"en_only.exe", std::nullopt},
        {"no_resources.exe", std::nullopt},
        {"truncated.exe", std::nullopt},
        {"bad_pe_offset.exe", std::nullopt},
        {"rsrc_outside_sections.exe", std::nullopt},
        {"entry_count_past_end.exe", std::nullopt},
        {"zero_block_length.exe", std::nullopt},
#ifndef _WIN32
        // The system's reader takes the value from a block that claims more bytes than the
        // resource has; ours refuses the file (the differential check under wine lists it).
        {"block_longer_than_resource.exe", std::nullopt},
#endif
        {"README.md", std::nullopt},
        {"missing.exe", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(FileVersion(Fixtures / c.file), c.version);
    }
}

// Every cut of a good file either still holds the whole value or reads as no version; none
// reads past the end (run under the sanitizers to see a stray read).
TEST(ReadPeFileVersion, EveryTruncationFailsCleanly) {
    std::ifstream in(Fixtures / "ja.exe", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(whole.empty());
    ScratchFolder scratch;
    const fs::path cut = scratch.Path() / "cut.exe";
    size_t readable = 0;
    for (size_t size = 0; size < whole.size(); ++size) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(whole.data(), size);
        std::optional<std::string> version = FileVersion(cut);
        if (version) {
            EXPECT_EQ(*version, "5.50.0.0") << "cut at " << size;
            ++readable;
        }
    }
    // Only cuts in the section's trailing padding keep the value.
    EXPECT_LT(readable, whole.size() / 2);
}
