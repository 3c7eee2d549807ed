/*
 * Exercises folder copying, folder deletion and the making of folders and files at names where
 * something may already stand, all on real scratch folders. Expected contents are trees of
 * relative paths, laid down with Make and read back with Read, so one comparison covers names,
 * folders and bytes. Link cases keep a second folder outside the tested one to show whether a link
 * was followed. The later tests are driven by tables whose lambdas plant something at the name
 * before the operation runs.
 */
#include "platform/FileOps.h"

#include "FolderTree.h"
#include "ScratchFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

} // namespace

// The package's files replace the installed ones of the same name; everything else installed
// stays, and missing folders are made.
TEST(CopyFolderContents, MergesIntoTheDestinationOverwritingFiles) {
    ScratchFolder scratch;
    const fs::path work = scratch.Path() / "123";
    const fs::path install = scratch.Path() / "Draxel";
    // A key ending in "/" is a folder. The binary content is given with its length of 3, since its
    // first byte is NUL and would end a C string at once.
    const Tree package = {
        {"Draxel.exe", "new exe"},
        {"Files/図面.dat", std::string("\x00\x01\xff", 3)},
        {"Files/sub/deep.txt", "deep"},
        {"empty/", ""},
        {"Symbol/", ""},
        {"Symbol/sym.db", "new symbols"},
    };
    Make(work, package);
    // The old exe is longer than the new one, so an overwrite without truncation would leave a
    // visible tail. Symbol/ exists on both sides and must be merged into.
    Make(install, {{"Draxel.exe", "old exe, longer than the new one"},
                   {"Files/keep.txt", "user file"},
                   {"Symbol/", ""},
                   {"other.ini", "settings"}});

    std::string error;
    // Joining with "" adds a trailing separator to the source, while the destination has none;
    // both spellings must work.
    ASSERT_TRUE(CopyFolderContents((work / "").string(), install.string(), error)) << error;

    Tree expected = package;
    // Read reports folders that Make created only on the way to a file. The package does not list
    // these two, so they are added here; "empty/" and "Symbol/" are listed already.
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
    // Neither "to" nor "deeper" exists, so more than the last folder has to be made.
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
    // When a file and a folder clash, the error must name the path in the destination; when the
    // source is missing, it must name the source.
    const std::vector<Case> cases = {
        {"source missing", false, {}, {}, from.string()},
        {"folder over a file", true, {{"x/a.txt", "a"}}, {{"x", "file"}}, (to / "x").string()},
        {"file over a folder", true, {{"x", "file"}}, {{"x/a.txt", "a"}}, (to / "x").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one scratch folder, so whatever the previous case left is cleared first.
        fs::remove_all(from);
        fs::remove_all(to);
        // For the missing source nothing is made, so that "from" is really absent.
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
    // The link leads to a real folder with a file in it, so a copy that followed it would produce
    // linked/secret.txt in the destination.
    fs::create_directory_symlink(outside, from / "linked");

    std::string error;
    EXPECT_FALSE(CopyFolderContents(from.string(), to.string(), error));
    EXPECT_NE(error.find((from / "linked").string()), std::string::npos) << error;
    // symlink_status looks at the name itself, so a link that was copied as a link would be
    // noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "linked")));
    EXPECT_FALSE(fs::exists(to / "linked" / "secret.txt"));
}

TEST(DeleteFolder, RemovesTheFolderAndItsContentButNotWhatLinksPointTo) {
    ScratchFolder scratch;
    const fs::path work = scratch.Path() / "123";
    const fs::path outside = scratch.Path() / "outside";
    Make(work, {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"empty/", ""}});
    Make(outside, {{"keep.txt", "keep"}});
    // The link sits one level down, so the deletion meets it while working through the tree, not
    // at the top.
    fs::create_directory_symlink(outside, work / "sub" / "link");

    std::string error;
    ASSERT_TRUE(DeleteFolder(work.string(), error)) << error;
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(Read(outside), (Tree{{"keep.txt", "keep"}}));

    // Deleting again succeeds, so callers need not check first whether the folder exists.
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
    // Asking about the name itself matters here: a plain exists would follow the link and answer
    // for its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Path() / "link")));
    EXPECT_EQ(Read(outside), (Tree{{"keep.txt", "keep"}}));
}

TEST(DeleteFolder, FailureNamesThePath) {
    ScratchFolder scratch;
    Make(scratch.Path(), {{"file", "not a folder"}});
    // A path below a plain file fails with "not a directory", which must not be taken for the
    // missing folder that counts as deleted.
    const fs::path below = scratch.Path() / "file" / "123";
    std::string error;
    EXPECT_FALSE(DeleteFolder(below.string(), error));
    EXPECT_NE(error.find(below.string()), std::string::npos) << error;
}

namespace {

// Uses lstat, so a link at the path would give its own mode and not its target's. The mask drops
// the file type and keeps the permission bits.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// What may stand at a name before the tool makes or uses a folder or file there: the folders
// and files another local user could have planted, and the tool's own leftovers.
using TPlant = std::function<void(const fs::path& at, const fs::path& outside)>;

// The mode is set in a second step because the umask can take bits away from a folder as it is
// created.
void Folder(const fs::path& at, fs::perms mode) {
    fs::create_directory(at);
    fs::permissions(at, mode);
}

const fs::perms kPrivate = fs::perms::owner_all;

} // namespace

// Each planted thing is tried with both functions. They differ only on permissions:
// MakePrivateFolder answers OpenToOthers as soon as the group or others have a bit, while
// MakeOwnFolder accepts such a folder. Links and things that are not folders give the same answer
// from both.
TEST(MakePrivateFolder, AcceptsOnlyAFolderOfTheUsersOwnClosedToOthers) {
    struct TCase {
        const char* Name;
        TPlant Plant;
        TFolderState Private;
        TFolderState Own;
    };
    const std::vector<TCase> cases = {
        {"nothing there", [](auto&, auto&) {}, TFolderState::Ready, TFolderState::Ready},
        {"own private folder", [](auto& at, auto&) { Folder(at, kPrivate); }, TFolderState::Ready,
         TFolderState::Ready},
        {"group may read",
         [](auto& at, auto&) {
             // This makes mode 0750; the next case, with only the execute bit for others, makes
             // 0701.
             Folder(at, kPrivate | fs::perms::group_read | fs::perms::group_exec);
         },
         TFolderState::OpenToOthers, TFolderState::Ready},
        {"others may pass", [](auto& at, auto&) { Folder(at, kPrivate | fs::perms::others_exec); },
         TFolderState::OpenToOthers, TFolderState::Ready},
        {"link to a private folder",
         [](auto& at, auto& outside) { fs::create_directory_symlink(outside, at); },
         TFolderState::Link, TFolderState::Link},
        {"link to nowhere",
         [](auto& at, auto& outside) { fs::create_directory_symlink(outside / "gone", at); },
         TFolderState::Link, TFolderState::Link},
        {"link to a file",
         [](auto& at, auto& outside) { fs::create_symlink(outside / "file", at); },
         TFolderState::Link, TFolderState::Link},
        // Nothing in it can be followed: the folder is only missing.
        {"a file", [](auto& at, auto&) { std::ofstream(at) << "planted"; },
         TFolderState::NotCreated, TFolderState::NotCreated},
        {"a pipe", [](auto& at, auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         TFolderState::NotCreated, TFolderState::NotCreated},
    };
    for (const TCase& c : cases) {
        for (const bool closed : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (closed ? ", private" : ", own"));
            // A new scratch folder for each combination, since the call before may have created or
            // changed something at the name.
            ScratchFolder scratch;
            const fs::path at = scratch.Path() / "qxsupporttool-0";
            const fs::path outside = scratch.Path() / "outside";
            // The link's target is itself private and the user's own, so following the link would
            // give Ready. The answer Link can therefore only come from looking at the name itself.
            Folder(outside, kPrivate);
            std::ofstream(outside / "file") << "the user's";
            c.Plant(at, outside);
            // A trailing separator must not make a link count as the folder it points to.
            const std::string name = at.string() + "/";
            EXPECT_EQ(closed ? MakePrivateFolder(name) : MakeOwnFolder(name),
                      closed ? c.Private : c.Own);
            // Creating through the dangling link would make "gone" in the outside folder, even if
            // the returned state were right.
            EXPECT_FALSE(fs::exists(outside / "gone")) << "made through a link";
        }
    }
    {
        ScratchFolder scratch;
        const fs::path made = scratch.Path() / "qxsupporttool-0";
        ASSERT_EQ(MakePrivateFolder(made.string()), TFolderState::Ready);
        EXPECT_EQ(ModeOf(made), 0700u);
        // The second folder is made inside the first, whose parent role it needs: MakeOwnFolder
        // does not create missing parents.
        ASSERT_EQ(MakeOwnFolder((made / "QXAutoUpdate").string()), TFolderState::Ready);
        EXPECT_EQ(ModeOf(made / "QXAutoUpdate"), 0700u);
    }
}

// The private folder is made with its missing parents, each the user's own and closed to
// others; parents that exist are left as they are, and a file on the way makes nothing.
TEST(MakePrivateFolder, MakesMissingParents) {
    ScratchFolder scratch;
    const fs::path top = scratch.Path() / "home";
    // Mode 0777, so any tightening of an existing parent would be seen in the check below.
    Folder(top, fs::perms::all);
    const fs::path temp = top / "missing" / "tmp" / "qxsupporttool-0";
    ASSERT_EQ(MakePrivateFolder(temp.string() + "/"), TFolderState::Ready);
    // Checks the whole chain, not just the last folder: a parent left open would let others rename
    // or replace what is inside it.
    for (const fs::path& made : {top / "missing", top / "missing" / "tmp", temp}) {
        SCOPED_TRACE(made.string());
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(made)));
        EXPECT_EQ(ModeOf(made), 0700u);
    }
    EXPECT_EQ(ModeOf(top), 0777u) << "an existing parent is not changed";

    std::ofstream(top / "file") << "not a folder";
    // The path runs through a plain file, so no folder can be made there, and the file must not be
    // removed to make room.
    EXPECT_EQ(MakePrivateFolder((top / "file" / "tmp" / "qxsupporttool-0").string()),
              TFolderState::NotCreated);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(top / "file")));
    // Only the private folder itself makes its parents.
    EXPECT_EQ(MakeOwnFolder((top / "other" / "QXAutoUpdate").string()), TFolderState::NotCreated);
    // A failed call must not leave the parent behind either.
    EXPECT_FALSE(fs::exists(top / "other"));
}

// Needs root to give a folder away; CI runs as root.
TEST(MakePrivateFolder, RefusesAnotherUsersFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder that belongs to another user";
    ScratchFolder scratch;
    const fs::path at = scratch.Path() / "qxsupporttool-0";
    // Mode 0700 rules out a refusal for open permissions, so only the owner is left as the reason.
    Folder(at, kPrivate);
    ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0) << "chown to nobody";
    EXPECT_EQ(MakePrivateFolder(at.string()), TFolderState::OtherOwner);
    EXPECT_EQ(MakeOwnFolder(at.string()), TFolderState::OtherOwner);
}

// Whatever stands at the name must give way to an empty folder of mode 0700, and a link must be
// removed itself without its target being emptied.
TEST(MakeFreshFolder, RemovesWhatStoodThereWithoutFollowingLinks) {
    const std::vector<std::pair<const char*, TPlant>> cases = {
        {"nothing there", [](auto&, auto&) {}},
        {"stale folder",
         [](auto& at, auto&) {
             // The stale folder holds a nested file as well, so removing only the top level would
             // not be enough.
             Make(at, {{"pkg/planted.dll", "planted"}, {"pkg.zip", "old"}});
         }},
        {"a file", [](auto& at, auto&) { std::ofstream(at) << "planted"; }},
        {"link to another folder",
         [](auto& at, auto& outside) { fs::create_directory_symlink(outside, at); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        ScratchFolder scratch;
        const fs::path at = scratch.Path() / "123";
        const fs::path outside = scratch.Path() / "outside";
        Make(outside, {{"keep.txt", "keep"}});
        plant(at, outside);
        std::string error;
        // The trailing separator makes the system resolve a link to its target, so the function
        // has to deal with it before it looks at the name.
        ASSERT_TRUE(MakeFreshFolder(at.string() + "/", error)) << error;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
        EXPECT_TRUE(fs::is_empty(at));
        EXPECT_EQ(ModeOf(at), 0700u);
        // The outside folder must be unchanged after every case, above all after the one that
        // links to it.
        EXPECT_EQ(Read(outside), (Tree{{"keep.txt", "keep"}}));
    }
    ScratchFolder scratch;
    Make(scratch.Path(), {{"file", "not a folder"}});
    // The parent is a plain file, so the folder cannot be made, and the error has to name the full
    // path.
    const fs::path below = scratch.Path() / "file" / "123";
    std::string error;
    EXPECT_FALSE(MakeFreshFolder(below.string(), error));
    EXPECT_NE(error.find(below.string()), std::string::npos) << error;
}

// A new file must take the place of the old name; opening the existing one would write through a
// link or keep its old mode.
TEST(CreateFreshFile, NeverWritesThroughWhatStoodThere) {
    const std::vector<std::pair<const char*, TPlant>> cases = {
        {"nothing there", [](auto&, auto&) {}},
        {"old file", [](auto& at, auto&) { std::ofstream(at) << "old content, longer"; }},
        {"link to a file of the user",
         [](auto& at, auto& outside) { fs::create_symlink(outside / "keep.txt", at); }},
        {"link to nowhere",
         [](auto& at, auto& outside) { fs::create_symlink(outside / "gone", at); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        ScratchFolder scratch;
        const fs::path at = scratch.Path() / "pkg.zip";
        const fs::path outside = scratch.Path() / "outside";
        Make(outside, {{"keep.txt", "keep"}});
        plant(at, outside);
        // The result is an open descriptor that the caller has to close; a negative value means
        // failure, with the reason in errno.
        const int file = CreateFreshFile(at.string());
        ASSERT_GE(file, 0) << std::strerror(errno);
        EXPECT_EQ(::write(file, "new", 3), 3);
        ::close(file);
        // The name must now be a plain file itself, not a link that leads to one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(ModeOf(at), 0600u);
        std::ifstream in(at, std::ios::binary);
        // The old content was longer, so exactly "new" also proves that nothing of it remained.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
        // Covers both link cases: keep.txt is not overwritten, and "gone" is not created, since it
        // would appear as an extra entry.
        EXPECT_EQ(Read(outside), (Tree{{"keep.txt", "keep"}}));
    }
    ScratchFolder scratch;
    // A folder at the name is not cleared away, even when empty; the call fails instead.
    fs::create_directory(scratch.Path() / "pkg.zip");
    EXPECT_LT(CreateFreshFile((scratch.Path() / "pkg.zip").string()), 0);
}
