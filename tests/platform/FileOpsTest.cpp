#include "platform/FileOps.h"

#include "ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>; // relative path -> content; "/" ends a folder

void Make(const fs::path& root, const Tree& tree) {
    for (const auto& [path, content] : tree) {
        if (path.back() == '/') {
            fs::create_directories(root / path);
        } else {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary) << content;
        }
    }
}

Tree Read(const fs::path& root) {
    Tree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string path = entry.path().lexically_relative(root).string();
        if (entry.is_directory()) {
            tree[path + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            tree[path] = content.str();
        }
    }
    return tree;
}

} // namespace

// The package's files replace the installed ones of the same name; everything else installed
// stays, and missing folders are made.
TEST(CopyFolderContents, MergesIntoTheDestinationOverwritingFiles) {
    ScratchFolder scratch;
    const fs::path work = scratch.Path() / "123";
    const fs::path install = scratch.Path() / "Draxel";
    const Tree package = {
        {"Draxel.exe", "new exe"},
        {"Files/図面.dat", std::string("\x00\x01\xff", 3)},
        {"Files/sub/deep.txt", "deep"},
        {"empty/", ""},
        {"Symbol/", ""},
        {"Symbol/sym.db", "new symbols"},
    };
    Make(work, package);
    Make(install, {{"Draxel.exe", "old exe, longer than the new one"},
                   {"Files/keep.txt", "user file"},
                   {"Symbol/", ""},
                   {"other.ini", "settings"}});

    std::string error;
    ASSERT_TRUE(CopyFolderContents((work / "").string(), install.string(), error)) << error;

    Tree expected = package;
    expected["Files/"] = "";
    expected["Files/sub/"] = "";
    expected["Files/keep.txt"] = "user file";
    expected["other.ini"] = "settings";
    EXPECT_EQ(Read(install), expected);
    EXPECT_EQ(Read(work), [&] {
        Tree source = package;
        source["Files/"] = "";
        source["Files/sub/"] = "";
        return source;
    }()) << "the source is left as it was";
}

TEST(CopyFolderContents, CreatesAMissingDestination) {
    ScratchFolder scratch;
    Make(scratch.Path() / "from", {{"a.txt", "a"}});
    std::string error;
    ASSERT_TRUE(CopyFolderContents((scratch.Path() / "from").string(),
                                   (scratch.Path() / "to" / "deeper").string(), error))
        << error;
    EXPECT_EQ(Read(scratch.Path() / "to" / "deeper"), (Tree{{"a.txt", "a"}}));
}

TEST(CopyFolderContents, FailsWithAReasonNamingThePath) {
    ScratchFolder scratch;
    const fs::path from = scratch.Path() / "from";
    const fs::path to = scratch.Path() / "to";
    struct Case {
        const char* what;
        bool sourceExists;
        Tree source;
        Tree dest;
        std::string named; // path the error must name
    };
    const std::vector<Case> cases = {
        {"source missing", false, {}, {}, from.string()},
        {"folder over a file", true, {{"x/a.txt", "a"}}, {{"x", "file"}}, (to / "x").string()},
        {"file over a folder", true, {{"x", "file"}}, {{"x/a.txt", "a"}}, (to / "x").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(from);
        fs::remove_all(to);
        if (c.sourceExists)
            Make(from, c.source);
        Make(to, c.dest);
        std::string error;
        EXPECT_FALSE(CopyFolderContents(from.string(), to.string(), error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

// A package must not plant a link that later copies would write through.
TEST(CopyFolderContents, RefusesLinksInTheSource) {
    ScratchFolder scratch;
    const fs::path from = scratch.Path() / "from";
    const fs::path to = scratch.Path() / "to";
    const fs::path outside = scratch.Path() / "outside";
    Make(outside, {{"secret.txt", "secret"}});
    Make(from, {{"a.txt", "a"}});
    fs::create_directory_symlink(outside, from / "linked");

    std::string error;
    EXPECT_FALSE(CopyFolderContents(from.string(), to.string(), error));
    EXPECT_NE(error.find((from / "linked").string()), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "linked")));
    EXPECT_FALSE(fs::exists(to / "linked" / "secret.txt"));
}

TEST(DeleteFolder, RemovesTheFolderAndItsContentButNotWhatLinksPointTo) {
    ScratchFolder scratch;
    const fs::path work = scratch.Path() / "123";
    const fs::path outside = scratch.Path() / "outside";
    Make(work, {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"empty/", ""}});
    Make(outside, {{"keep.txt", "keep"}});
    fs::create_directory_symlink(outside, work / "sub" / "link");

    std::string error;
    ASSERT_TRUE(DeleteFolder(work.string(), error)) << error;
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(Read(outside), (Tree{{"keep.txt", "keep"}}));

    EXPECT_TRUE(DeleteFolder(work.string(), error)) << "a missing folder counts as deleted";
}

// "link/" names the folder the link points to; the link alone is deleted.
TEST(DeleteFolder, TrailingSeparatorOnALinkDeletesOnlyTheLink) {
    ScratchFolder scratch;
    const fs::path outside = scratch.Path() / "outside";
    Make(outside, {{"keep.txt", "keep"}});
    fs::create_directory_symlink(outside, scratch.Path() / "link");

    std::string error;
    ASSERT_TRUE(DeleteFolder((scratch.Path() / "link").string() + "/", error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Path() / "link")));
    EXPECT_EQ(Read(outside), (Tree{{"keep.txt", "keep"}}));
}

TEST(DeleteFolder, FailureNamesThePath) {
    ScratchFolder scratch;
    Make(scratch.Path(), {{"file", "not a folder"}});
    const fs::path below = scratch.Path() / "file" / "123";
    std::string error;
    EXPECT_FALSE(DeleteFolder(below.string(), error));
    EXPECT_NE(error.find(below.string()), std::string::npos) << error;
}
