// Opening a path beneath a folder: no link is followed at any part and nothing outside is
// reached, by openat2 and by the walk that stands in where the kernel has none.

#include "platform/OpenBeneath.h"

#include "FolderTree.h"
#include "ScratchFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(OpenBeneath, FollowsNoLinkAndStaysBeneath) {
    ScratchFolder scratch;
    Make(scratch.Path(),
         {{"outside/secret.txt", "secret"}, {"root/dir/file.txt", "file"}, {"root/dir/sub/", ""}});
    fs::create_directory_symlink(scratch.Path() / "outside", scratch.Path() / "root/lnk");
    fs::create_directory_symlink("sub", scratch.Path() / "root/dir/inner");
    fs::create_symlink("file.txt", scratch.Path() / "root/dir/alias.txt");
    const int root = ::open((scratch.Path() / "root").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);

    const struct {
        const char* path;
        int flags;
        int error; // 0: opened
    } cases[] = {
        {"", O_RDONLY | O_DIRECTORY, 0},
        {"dir", O_RDONLY | O_DIRECTORY, 0},
        {"dir/file.txt", O_RDONLY, 0},
        {"dir/sub", O_RDONLY | O_DIRECTORY, 0},
        {"lnk/secret.txt", O_RDONLY, ELOOP},          // a link in the middle
        {"lnk", O_RDONLY | O_DIRECTORY, ELOOP},       // a link to a folder at the end
        {"dir/inner", O_RDONLY | O_DIRECTORY, ELOOP}, // even one that stays inside
        {"dir/alias.txt", O_RDONLY, ELOOP},           // a link to a file
        {"../outside/secret.txt", O_RDONLY, EXDEV},   // out by ".."
        {"dir/../../outside/secret.txt", O_RDONLY, EXDEV},
        {"/etc/hostname", O_RDONLY, EXDEV}, // absolute
        {"missing/file.txt", O_RDONLY, ENOENT},
        {"dir/file.txt/x", O_RDONLY, ENOTDIR},
    };
    for (auto open : {&OpenBeneath, &OpenBeneathByWalk}) {
        SCOPED_TRACE(open == &OpenBeneath ? "openat2" : "walk");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            errno = 0;
            const int file = open(root, c.path, c.flags, 0);
            if (c.error == 0) {
                ASSERT_GE(file, 0) << std::strerror(errno);
                EXPECT_NE(::fcntl(file, F_GETFD) & FD_CLOEXEC, 0);
                ::close(file);
            } else {
                EXPECT_EQ(file, -1);
                EXPECT_EQ(errno, c.error) << std::strerror(errno);
            }
        }
    }
    // Made where it may be, refused where a link stands.
    for (auto open : {&OpenBeneath, &OpenBeneathByWalk}) {
        SCOPED_TRACE(open == &OpenBeneath ? "openat2" : "walk");
        fs::remove(scratch.Path() / "root/dir/made.txt");
        const int made = open(root, "dir/made.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(made, 0);
        ::close(made);
        EXPECT_EQ(open(root, "lnk/made.txt", O_WRONLY | O_CREAT | O_EXCL, 0600), -1);
        EXPECT_FALSE(fs::exists(scratch.Path() / "outside/made.txt"));
    }
    ::close(root);
}
