// The all-or-nothing copy of a package into a product folder: failures half-way and processes
// killed at random moments must leave every product file wholly old or wholly new, and the
// next run must find what was left and complete the package.

#include "platform/FileReplacement.h"

#include "FolderTree.h"
#include "ScratchFolder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Bytes(std::mt19937& random, size_t size) {
    std::string text(size, '\0');
    for (char& c : text)
        c = static_cast<char>(random());
    return text;
}

// The replacement's own names: its journal, staged and kept files, and whatever is inside a
// folder still under its staged name.
bool IsLeftover(const std::string& path) {
    auto endsWith = [](const std::string& part, const char* suffix) {
        const std::string s(suffix);
        return part.size() >= s.size() && part.compare(part.size() - s.size(), s.size(), s) == 0;
    };
    if (path.rfind(TFileReplacement::JournalName, 0) == 0)
        return true;
    for (const auto& part : fs::path(path))
        if (endsWith(part.string(), TFileReplacement::NewSuffix) ||
            endsWith(part.string(), TFileReplacement::OldSuffix))
            return true;
    return false;
}

// The product's files as they were, the package, and the product as it must be afterwards.
struct TVersions {
    Tree Old, Package, New;
};

// An installed product of a few folders, and a package that replaces most of its files, adds
// files to a folder that is there and in new folders, and leaves some alone.
TVersions MakeVersions(size_t files, size_t minSize, size_t maxSize) {
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> size(minSize, maxSize);
    TVersions v;
    for (size_t i = 0; i < files; ++i) {
        const std::string folder = i % 2 ? "bin/" : "data/";
        const std::string name = folder + "file" + std::to_string(i) + ".dat";
        v.Old[name] = Bytes(random, size(random));
        if (i % 5 != 4)
            v.Package[name] = Bytes(random, size(random));
    }
    v.Old["Setting.ini"] = "[Global]\nUser=1\n";
    for (size_t i = 0; i < files / 3; ++i) {
        v.Package["addon/sub/new" + std::to_string(i) + ".dat"] = Bytes(random, size(random));
        v.Package["bin/new" + std::to_string(i) + ".dat"] = Bytes(random, size(random));
    }
    v.New = v.Old;
    for (const auto& [path, content] : v.Package)
        v.New[path] = content;
    v.New["addon/"] = "";
    v.New["addon/sub/"] = "";
    v.New["bin/"] = v.New["data/"] = "";
    v.Old["bin/"] = v.Old["data/"] = "";
    return v;
}

// Every file of the product is the old or the new version, byte for byte; beside them only
// the replacement's own leftovers and the package's new folders.
void ExpectEachFileOldOrNew(const Tree& now, const TVersions& v) {
    for (const auto& [path, content] : now) {
        if (IsLeftover(path) || path.back() == '/')
            continue;
        const auto old = v.Old.find(path);
        const auto added = v.New.find(path);
        ASSERT_NE(added, v.New.end()) << "unexpected file " << path;
        const bool isOld = old != v.Old.end() && old->second == content;
        EXPECT_TRUE(isOld || added->second == content) << path << " is neither old nor new";
    }
    for (const auto& [path, content] : v.Old)
        EXPECT_TRUE(now.count(path)) << path << " is missing";
}

// Sets or clears the immutable flag; false where the file system or the user cannot.
bool SetImmutable(const fs::path& path, bool on) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(file);
    return ok;
}

// A small file system of its own, so that a copy runs out of space; root only.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& folder, const char* size) : FFolder(folder) {
        fs::create_directories(folder);
        const std::string options = std::string("size=") + size;
        FMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        FError = errno;
    }
    ~SmallFileSystem() {
        if (FMounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }
    int Error() const { return FError; }

private:
    fs::path FFolder;
    bool FMounted = false;
    int FError = 0;
};

} // namespace

TEST(FileReplacement, PutsThePackageInPlaceAndLeavesNothingBehind) {
    ScratchFolder scratch;
    const TVersions v = MakeVersions(12, 10, 3000);
    Make(scratch.Path() / "product", v.Old);
    Make(scratch.Path() / "package", v.Package);
    fs::permissions(scratch.Path() / "package" / "bin/file1.dat", fs::perms(0755));

    std::string error;
    ASSERT_TRUE(ReplaceFolderContents((scratch.Path() / "package/").string(),
                                      (scratch.Path() / "product/").string(), error))
        << error;
    EXPECT_EQ(Read(scratch.Path() / "product"), v.New);
    EXPECT_EQ(fs::status(scratch.Path() / "product" / "bin/file1.dat").permissions(),
              fs::perms(0755));
}

// New folders are put in place whole: names that sort between a folder and what it holds
// ("a.txt" between "a" and "a/x") must not be taken for its contents, nor part them from it.
TEST(FileReplacement, NewFoldersBesideLikeNamedFilesArePutInPlace) {
    ScratchFolder scratch;
    const Tree old = {{"a-b/", ""}, {"a-b/keep.dat", "keep"}, {"a.txt", "old a"}};
    const Tree package = {{"a/", ""},         {"a/sub/", ""},     {"a/sub/y.dat", "y"},
                          {"a/x.dat", "x"},   {"a-b/", ""},       {"a-b/new/", ""},
                          {"a-b/new/z", "z"}, {"a-b.txt", "a-b"}, {"a.txt", "new a"},
                          {"a0/", ""},        {"a0/w.dat", "w"}};
    Tree expected = old;
    for (const auto& [path, content] : package)
        expected[path] = content;
    Make(scratch.Path() / "product", old);
    Make(scratch.Path() / "package", package);

    std::string error;
    ASSERT_TRUE(ReplaceFolderContents((scratch.Path() / "package").string(),
                                      (scratch.Path() / "product").string(), error))
        << error;
    EXPECT_EQ(Read(scratch.Path() / "product"), expected);
}

// A step that fails half-way puts every old file back and removes what was added.
TEST(FileReplacement, FailureHalfWayLeavesTheProductAsItWas) {
    struct Case {
        const char* what;
        bool needsRoot;
        // Prepares the failure in the product; false (with why) when it cannot here.
        std::function<bool(const fs::path& product, std::string& why)> inject;
        std::function<void(const fs::path& product)> undo;
    };
    const std::vector<Case> cases = {
        {"a read-only file between replaced ones", false,
         [](const fs::path& product, std::string& why) {
             const fs::path file = product / "bin/file5.dat";
             fs::permissions(file, fs::perms(0444));
             // Root writes to any file: only the immutable flag stops it.
             if (::geteuid() == 0 && !SetImmutable(file, true)) {
                 why = "the immutable flag cannot be set here";
                 return false;
             }
             return true;
         },
         [](const fs::path& product) { SetImmutable(product / "bin/file5.dat", false); }},
        {"a full file system", true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path product = scratch.Path() / "product";
        std::unique_ptr<SmallFileSystem> small;
        TVersions v = MakeVersions(12, 20000, 40000);
        if (c.needsRoot) {
            if (::geteuid() != 0) {
                std::cout << c.what << ": skipped, mounting a small file system needs root\n";
                continue;
            }
            // Room for the old files and half the package.
            small = std::make_unique<SmallFileSystem>(product, "600k");
            if (!small->Mounted()) {
                std::cout << c.what
                          << ": skipped, tmpfs not mountable: " << strerror(small->Error()) << "\n";
                continue;
            }
        }
        Make(product, v.Old);
        Make(scratch.Path() / "package", v.Package);
        std::string why;
        if (c.inject && !c.inject(product, why)) {
            std::cout << c.what << ": skipped, " << why << "\n";
            continue;
        }
        const Tree before = Read(product);

        std::string error;
        EXPECT_FALSE(
            ReplaceFolderContents((scratch.Path() / "package").string(), product.string(), error));
        EXPECT_FALSE(error.empty());
        if (c.undo)
            c.undo(product);
        EXPECT_EQ(Read(product), before) << error;
    }
}

// A run that died after every file was in place is finished, not undone.
TEST(FileReplacement, RecoveryFinishesAReplacementWhoseFilesWereAllInPlace) {
    ScratchFolder scratch;
    const TVersions v = MakeVersions(6, 10, 100);
    Make(scratch.Path() / "product", v.Old);
    Make(scratch.Path() / "package", v.Package);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TFileReplacement replacement((scratch.Path() / "product").string());
        std::string error;
        ::_exit(replacement.Apply((scratch.Path() / "package").string(), error) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(scratch.Path() / "product" / TFileReplacement::JournalName));

    std::string error;
    ASSERT_TRUE(RecoverReplacement((scratch.Path() / "product").string(), error)) << error;
    EXPECT_EQ(Read(scratch.Path() / "product"), v.New);
}

// Where a run died, the old file of a replaced one is still in place, under the staged name
// (after the exchange), or kept under the old name where names could not be exchanged (a kept
// copy may then be cut short while the old file is still in place); journals of earlier versions
// keep it under the old name. Recovery finds it in each case and leaves nothing else behind.
TEST(FileReplacement, RecoveryFindsTheOldFileWhereverTheRunLeftIt) {
    const std::string added = std::string("a.txt") + TFileReplacement::NewSuffix;
    const std::string kept = std::string("a.txt") + TFileReplacement::OldSuffix;
    const struct {
        const char* what;
        bool inode;      // the journal names the old file by its inode number (else as before)
        std::string old; // where the old file is
        Tree others;
        const char* state;
        const char* after; // a.txt afterwards
    } cases[] = {
        {"staged, not swapped", true, "a.txt", {{added, "new"}}, "staging", "old"},
        {"exchanged", true, added, {{"a.txt", "new"}}, "staging", "old"},
        {"copy kept in part", true, "a.txt", {{kept, "ol"}, {added, "new"}}, "staging", "old"},
        {"kept, renamed over", true, kept, {{"a.txt", "new"}}, "staging", "old"},
        {"exchanged, all in place", true, added, {{"a.txt", "new"}}, "complete", "new"},
        {"earlier version, renamed over", false, kept, {{"a.txt", "new"}}, "staging", "old"},
        {"earlier version, all in place", false, kept, {{"a.txt", "new"}}, "complete", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path product = scratch.Path() / "product";
        Make(product, c.others);
        Make(product, {{c.old, "old"}});
        struct stat st {};
        ASSERT_EQ(::stat((product / c.old).c_str(), &st), 0);
        std::ofstream(product / TFileReplacement::JournalName)
            << "QXApply 1\nstate " << c.state << "\n"
            << (c.inode ? "S " + std::to_string(st.st_ino) + " " : std::string("R "))
            << "a.txt\nend\n";

        std::string error;
        ASSERT_TRUE(RecoverReplacement(product.string(), error)) << error;
        EXPECT_EQ(Read(product), (Tree{{"a.txt", c.after}}));
    }
}

// A journal is outside input like any file in the product folder: one naming paths outside
// the folder is refused, and nothing outside is touched.
TEST(FileReplacement, RecoveryRefusesAJournalPointingOutside) {
    ScratchFolder scratch;
    Make(scratch.Path(), {{"outside.txt", "keep"}, {"product/a.txt", "a"}});
    for (const std::string line :
         {"N ../outside.txt", "N /etc/passwd", "N a/./../../outside.txt", "X a.txt", "R a.txt%zz",
          "S a.txt", "S 12x a.txt", "S 99999999999999999999 a.txt", "S 12 ../outside.txt"}) {
        SCOPED_TRACE(line);
        std::ofstream(scratch.Path() / "product" / TFileReplacement::JournalName)
            << "QXApply 1\nstate staging\n"
            << line << "\nend\n";
        std::string error;
        EXPECT_FALSE(RecoverReplacement((scratch.Path() / "product").string(), error));
        EXPECT_NE(error.find("壊れています"), std::string::npos) << error;
        std::ifstream in(scratch.Path() / "outside.txt");
        std::string content;
        in >> content;
        EXPECT_EQ(content, "keep");
        EXPECT_TRUE(fs::exists(scratch.Path() / "product/a.txt"));
    }
}

// Another local user who may write in a shared product folder plants a journal, links and old
// files for the victim's next update: recovery must not follow a link out of the folder, nor
// act on a journal or put back an old file that is not the victim's, and must refuse the
// journal (left as it is, with its path and reason) rather than act on part of it. The same
// refusal then stops every later apply into the folder.
TEST(FileReplacement, RecoveryRefusesWhatAnotherUserPlanted) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user are made by root";
    constexpr uid_t kNobody = 65534;
    struct TPlanted {
        const char* what;
        mode_t folderMode;
        bool journalOfOther; // the journal belongs to the other user, else to the victim
        // The journal's entry lines; "{ino}" stands for an inode number that is not the
        // product file's.
        std::string lines;
        Tree planted;      // made in the product folder as the other user
        bool linkToVictim; // "lnk" in the product folder leads to the victim's own folder
        const char* reason;
    };
    const std::vector<TPlanted> cases = {
        {"shared folder, the other's journal deletes through a link",
         0777,
         true,
         "N lnk/secret.txt\n",
         {},
         true,
         "別のユーザー"},
        {"shared folder, the victim's journal, a link put where a folder was",
         0777,
         false,
         "N lnk/secret.txt\n",
         {},
         true,
         "リンク"},
        {"shared folder, a new folder through a link",
         0777,
         false,
         "D lnk/sub\n",
         {},
         true,
         "リンク"},
        {"sticky folder, the other's journal puts the other's file in place",
         01777,
         true,
         "S {ino} settings.ini\n",
         {{"settings.ini.qxapply-old", "planted"}},
         false,
         "別のユーザー"},
        {"sticky folder, the victim's journal, the other's kept file",
         01777,
         false,
         "S {ino} settings.ini\n",
         {{"settings.ini.qxapply-old", "planted"}},
         false,
         "別のユーザー"},
        {"sticky folder, an earlier version's journal, the other's kept file",
         01777,
         false,
         "R settings.ini\n",
         {{"settings.ini.qxapply-old", "planted"}},
         false,
         "別のユーザー"},
    };
    for (const TPlanted& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path product = scratch.Path() / "product";
        const fs::path victim = scratch.Path() / "victim";
        const Tree victims = {{"secret.txt", "secret"},
                              {"sub.qxapply-new/", ""},
                              {"sub.qxapply-new/keep.txt", "keep"}};
        Make(victim, victims);
        fs::permissions(victim, fs::perms(0700));
        Make(product, {{"settings.ini", "product"}});
        ASSERT_EQ(::chmod(product.c_str(), c.folderMode), 0);
        struct stat st {};
        ASSERT_EQ(::stat((product / "settings.ini").c_str(), &st), 0);
        std::string lines = c.lines;
        if (const size_t at = lines.find("{ino}"); at != std::string::npos)
            lines.replace(at, 5, std::to_string(st.st_ino + 7919));
        const fs::path journal = product / TFileReplacement::JournalName;
        std::ofstream(journal) << "QXApply 1\nstate staging\n" << lines << "end\n";
        if (c.journalOfOther) {
            ASSERT_EQ(::lchown(journal.c_str(), kNobody, kNobody), 0);
        }
        Make(product, c.planted);
        for (const auto& [path, content] : c.planted)
            ASSERT_EQ(::lchown((product / path).c_str(), kNobody, kNobody), 0);
        if (c.linkToVictim) {
            fs::create_directory_symlink(victim, product / "lnk");
            ASSERT_EQ(::lchown((product / "lnk").c_str(), kNobody, kNobody), 0);
        }
        const Tree before = Read(product);

        std::string error;
        TReplacementReport report;
        EXPECT_FALSE(RecoverReplacement(product.string(), error, &report));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(report.RefusedJournal, journal.string());
        EXPECT_NE(report.RefusalReason.find(c.reason), std::string::npos) << report.RefusalReason;
        EXPECT_EQ(Read(victim), victims);
        EXPECT_EQ(Read(product), before);

        Make(scratch.Path() / "package", {{"settings.ini", "new"}});
        report = {};
        EXPECT_FALSE(ReplaceFolderContents((scratch.Path() / "package").string(), product.string(),
                                           error, &report));
        EXPECT_EQ(report.RefusedJournal, journal.string()) << error;
        EXPECT_EQ(Read(victim), victims);
        EXPECT_EQ(Read(product), before);
    }
}

// A refusal names the planted path, but its control characters (here a clear screen, a window
// title and a C1 control sequence introducer) reach the message only in the %XX form.
TEST(FileReplacement, RefusalShowsControlCharactersOfAPlantedNameVisibly) {
    ScratchFolder scratch;
    const fs::path product = scratch.Path() / "product";
    Make(scratch.Path(), {{"outside/secret.txt", "secret"}, {"product/a.txt", "a"}});
    const std::string name = "\x1b[2J\x1b]0;owned\x07\xc2\x9b"
                             "6n";
    fs::create_directory_symlink(scratch.Path() / "outside", product / name);
    std::ofstream(product / TFileReplacement::JournalName)
        << "QXApply 1\nstate staging\nN " << name << "/secret.txt\nend\n";

    std::string error;
    TReplacementReport report;
    EXPECT_FALSE(RecoverReplacement(product.string(), error, &report));
    EXPECT_NE(report.RefusalReason.find("/%1B[2J%1B]0;owned%07%9B6n"), std::string::npos)
        << report.RefusalReason;
    for (const std::string& text : {error, report.RefusalReason}) {
        EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
    }
    EXPECT_TRUE(fs::exists(scratch.Path() / "outside/secret.txt"));
}

// The journal itself must be one this process wrote: a plain file of its own, with one name.
TEST(FileReplacement, RecoveryRefusesAJournalThatIsNotAPlainFileOfItsOwn) {
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& journal, const fs::path& elsewhere)> make;
        const char* reason;
    } cases[] = {
        {"a link", false,
         [](const fs::path& journal, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere, journal);
         },
         "通常のファイルではありません"},
        {"a second name of another file", false,
         [](const fs::path& journal, const fs::path& elsewhere) {
             fs::create_hard_link(elsewhere, journal);
         },
         "ほかの名前"},
        {"a folder", false,
         [](const fs::path& journal, const fs::path&) { fs::create_directory(journal); },
         "通常のファイルではありません"},
        {"another user's", true,
         [](const fs::path& journal, const fs::path& elsewhere) {
             fs::copy_file(elsewhere, journal);
             ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
         },
         "別のユーザー"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        ScratchFolder scratch;
        const fs::path product = scratch.Path() / "product";
        Make(scratch.Path(), {{"product/a.txt", "a"}});
        const fs::path elsewhere = scratch.Path() / "journal";
        std::ofstream(elsewhere) << "QXApply 1\nstate staging\nN a.txt\nend\n";
        c.make(product / TFileReplacement::JournalName, elsewhere);

        std::string error;
        TReplacementReport report;
        EXPECT_FALSE(RecoverReplacement(product.string(), error, &report));
        EXPECT_NE(report.RefusalReason.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(report.RefusedJournal, (product / TFileReplacement::JournalName).string());
        EXPECT_TRUE(fs::exists(product / "a.txt"));
    }
}

// A user who is not root cannot even read another user's journal (mode 0600): it is refused
// as another user's all the same, not taken for a failed read. The apply runs as nobody.
TEST(FileReplacement, AnotherUsersUnreadableJournalIsRefusedAsSuch) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "runs the apply as another user: root with setpriv";
    ScratchFolder scratch;
    fs::permissions(scratch.Path(), fs::perms(0755));
    const fs::path product = scratch.Path() / "product";
    const fs::path package = scratch.Path() / "package";
    Make(product, {{"a.txt", "old"}});
    Make(package, {{"a.txt", "new"}});
    fs::permissions(package, fs::perms(0755));
    const fs::path journal = product / TFileReplacement::JournalName;
    std::ofstream(journal) << "QXApply 1\nstate staging\nN a.txt\nend\n";
    fs::permissions(journal, fs::perms(0600));
    for (const fs::path& path : {product, product / "a.txt"})
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);

    const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
                                std::string(QX_APPLY_PACKAGE_EXE) + "' '" + package.string() +
                                "' '" + product.string() + "' 2>&1";
    FILE* const run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, run))
        output.append(buffer, n);
    const int status = ::pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_NE(output.find(journal.string() + ": 更新の記録が別のユーザーのものです"),
              std::string::npos)
        << output;
    EXPECT_EQ(Read(product),
              (Tree{{TFileReplacement::JournalName, "QXApply 1\nstate staging\nN a.txt\nend\n"},
                    {"a.txt", "old"}}));
}

// An old file of the folder's owner is put back: the owner may change every file there anyway,
// and a run as another user (root) over that folder must be able to undo its own exchange.
TEST(FileReplacement, RecoveryPutsBackAnOldFileOfTheFoldersOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user are made by root";
    ScratchFolder scratch;
    const fs::path product = scratch.Path() / "product";
    const std::string staged = std::string("a.txt") + TFileReplacement::NewSuffix;
    Make(product, {{"a.txt", "new"}, {staged, "old"}});
    for (const fs::path& path : {product, product / staged})
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    struct stat st {};
    ASSERT_EQ(::stat((product / staged).c_str(), &st), 0);
    std::ofstream(product / TFileReplacement::JournalName)
        << "QXApply 1\nstate staging\nS " << st.st_ino << " a.txt\nend\n";

    std::string error;
    ASSERT_TRUE(RecoverReplacement(product.string(), error)) << error;
    EXPECT_EQ(Read(product), (Tree{{"a.txt", "old"}}));
}

// A folder other users may write without the sticky bit is applied to (they could change its
// files themselves) and said to be such; one with the sticky bit, or only the owner's, is not.
TEST(FileReplacement, AFolderOthersMayWriteIsNamedAsAHazard) {
    const struct {
        mode_t mode;
        bool hazard;
    } cases[] = {{0755, false}, {0775, true}, {0777, true}, {01777, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchFolder scratch;
        const fs::path product = scratch.Path() / "product";
        Make(product, {{"a.txt", "old"}});
        Make(scratch.Path() / "package", {{"a.txt", "new"}, {"b.txt", "added"}});
        ASSERT_EQ(::chmod(product.c_str(), c.mode), 0);

        std::string error;
        TReplacementReport report;
        ASSERT_TRUE(ReplaceFolderContents((scratch.Path() / "package").string(), product.string(),
                                          error, &report))
            << error;
        EXPECT_EQ(Read(product), (Tree{{"a.txt", "new"}, {"b.txt", "added"}}));
        EXPECT_EQ(!report.Hazard.empty(), c.hazard) << report.Hazard;
        if (c.hazard) {
            EXPECT_EQ(report.Hazard.rfind(product.string() + ": ", 0), 0u) << report.Hazard;
        }
    }
}

// While one process replaces the files of a folder, no other touches them.
TEST(FileReplacement, AFolderBeingReplacedIsLeftToItsOwner) {
    ScratchFolder scratch;
    const TVersions v = MakeVersions(4, 10, 100);
    Make(scratch.Path() / "product", v.Old);
    Make(scratch.Path() / "package", v.Package);
    TFileReplacement running((scratch.Path() / "product").string());
    std::string error;
    ASSERT_TRUE(running.Apply((scratch.Path() / "package").string(), error)) << error;

    EXPECT_FALSE(RecoverReplacement((scratch.Path() / "product").string(), error));
    EXPECT_FALSE(ReplaceFolderContents((scratch.Path() / "package").string(),
                                       (scratch.Path() / "product").string(), error));
    EXPECT_NE(error.find("別の更新"), std::string::npos) << error;

    running.RollBack(error);
    EXPECT_EQ(Read(scratch.Path() / "product"), v.Old);
}

// The copy run as a program of its own and killed at random moments while it applies a
// package of many files: each product file is wholly old or wholly new, and the next run
// completes the package.
TEST(FileReplacement, KilledAtRandomMomentsTheNextRunCompletes) {
    ScratchFolder scratch;
    const fs::path product = scratch.Path() / "product";
    const fs::path package = scratch.Path() / "package";
    const TVersions v = MakeVersions(40, 8 * 1024, 96 * 1024);
    Make(package, v.Package);

    struct TRun {
        pid_t Pid = -1;
        int Output = -1;
    };
    auto start = [&]() {
        int pipe[2];
        EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        const std::string exe = QX_APPLY_PACKAGE_EXE;
        const std::string from = package.string();
        const std::string to = product.string();
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(from.c_str()),
                        const_cast<char*>(to.c_str()), nullptr};
        TRun run;
        EXPECT_EQ(posix_spawn(&run.Pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        run.Output = pipe[0];
        // Until the program says it starts applying, at most 10 s.
        pollfd wait{run.Output, POLLIN, 0};
        char line[16] = {};
        EXPECT_EQ(::poll(&wait, 1, 10000), 1);
        EXPECT_EQ(::read(run.Output, line, 9), 9);
        EXPECT_STREQ(line, "applying\n");
        return run;
    };
    auto finish = [](TRun& run, bool kill) {
        if (kill)
            ::kill(run.Pid, SIGKILL);
        int status = 0;
        ::waitpid(run.Pid, &status, 0);
        ::close(run.Output);
        return status;
    };
    auto reset = [&] {
        fs::remove_all(product);
        Make(product, v.Old);
    };

    // How long a whole apply takes here at the least, so that the kills fall inside it; the
    // slowest run would say more of the machine's load than of the apply.
    auto shortest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        reset();
        TRun run = start();
        const auto begin = std::chrono::steady_clock::now();
        const int status = finish(run, false);
        shortest = std::min(shortest, std::chrono::steady_clock::now() - begin);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(Read(product), v.New);
    }

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    long range = std::chrono::duration_cast<std::chrono::microseconds>(shortest).count();
    // Until 20 kills have fallen inside the apply. A kill that came after the end narrows the
    // moments: on a loaded machine the start-up takes a larger share of the run.
    int inside = 0;
    for (int trial = 0; trial < 60 && inside < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        reset();
        TRun run = start();
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long>(0, range)(random)));
        const int killed = finish(run, true);
        const Tree now = Read(product);
        ExpectEachFileOldOrNew(now, v);
        if (fs::exists(product / TFileReplacement::JournalName))
            ++inside;
        else if (WIFEXITED(killed))
            range = range * 3 / 4;

        TRun next = start();
        const int status = finish(next, false);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(Read(product), v.New);
    }
    // A test whose kills all missed the apply would prove nothing.
    EXPECT_EQ(inside, 20);
}
