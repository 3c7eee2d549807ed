/*
 * Checks the lookups of Paths against controlled surroundings: environment variables set or unset
 * for one scope, files and links in a scratch folder, and a real listening socket. The tests pin
 * down conventions that callers can build on, such as the closing slash of folder names and the
 * empty string when there is no session bus.
 */
#include "platform/Paths.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Value is a pointer so that a case can tell an unset variable from one set to the empty string;
// both are expected to lead to /tmp.
struct TFolderCase {
    const char* Value; // nullptr: variable unset
    std::string Expected;
};

// For user id 1000, "/var/tmp" gives "/var/tmp/qxsupporttool-1000/" and "/data/tmp/" gives
// "/data/tmp/qxsupporttool-1000/": the joining slash is added only where it is missing.
TEST(Paths, TempFolderIsTheUsersOwnUnderTmpdir) {
    const std::string own = "qxsupporttool-" + std::to_string(::geteuid()) + "/";
    const std::vector<TFolderCase> cases = {
        {nullptr, "/tmp/" + own},
        {"", "/tmp/" + own},
        {"/var/tmp", "/var/tmp/" + own},
        {"/data/tmp/", "/data/tmp/" + own},
    };
    for (const TFolderCase& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "unset");
        TScopedEnv env("TMPDIR", c.Value);
        EXPECT_EQ(Paths::TempFolder(), c.Expected);
    }
}

TEST(Paths, ProgramFolderIsTheExecutablesOrTheOverride) {
    {
        TScopedEnv env("QX_PROGRAM_DIR", nullptr);
        std::string folder = Paths::ProgramFolder();
        // This has to be an ASSERT, because back() on an empty string is undefined.
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), '/');
        EXPECT_TRUE(Paths::FileExists(folder + "test_platform")) << folder;
    }
    {
        TScopedEnv env("QX_PROGRAM_DIR", "/srv/qx");
        EXPECT_EQ(Paths::ProgramFolder(), "/srv/qx/");
    }
}

// The running program stays where it is whatever data folder the override names.
TEST(Paths, ExecutablePathIgnoresTheOverride) {
    TScopedEnv env("QX_PROGRAM_DIR", "/srv/qx");
    const std::string exe = Paths::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    // The name of the test binary is fixed here and in the program folder test, so renaming the
    // build target means changing both.
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "test_platform");
    EXPECT_TRUE(Paths::FileExists(exe));
}

TEST(Paths, FileAndDirectoryTests) {
    TTempFolder folder;
    WriteBytes(folder.Path("file.exe"), "MZ");
    std::filesystem::create_directory(folder.Path("dir"));
    std::filesystem::create_symlink(folder.Path("file.exe"), folder.Path("link.exe"));
    // Nothing is created at "gone", so the link itself exists but leads nowhere. Both lookups must
    // judge the target and answer false.
    std::filesystem::create_symlink(folder.Path("gone"), folder.Path("dangling.exe"));
    struct TCase {
        std::string Name;
        bool File;
        bool Directory;
    };
    const std::vector<TCase> cases = {
        {"file.exe", true, false}, {"dir", false, true},      {"dir/", false, true},
        {"missing", false, false}, {"link.exe", true, false}, {"dangling.exe", false, false},
        {"", false, true}, // the folder itself: Path("") ends in "/"
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Paths::FileExists(folder.Path(c.Name)), c.File);
        EXPECT_EQ(Paths::DirectoryExists(folder.Path(c.Name)), c.Directory);
    }
}

} // namespace

namespace {

// A listening Unix socket at the path, as a session bus has one; closed at the end.
class TListeningSocket {
public:
    explicit TListeningSocket(const std::string& path) : FFd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address starts zeroed and at most one byte less than the array is copied, so sun_path
        // stays null-terminated; a longer path would be cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // ASSERT returns from the enclosing function with a value-less statement gtest does not
        // support in constructors, hence EXPECT.
        EXPECT_EQ(::bind(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(FFd, 1), 0);
    }
    ~TListeningSocket() { ::close(FFd); }

private:
    int FFd;
};

} // namespace

// The user's own bus is the socket "bus" in the runtime folder; anything else there, or no
// runtime folder, gives no address.
TEST(Paths, UserSessionBusIsTheRuntimeFoldersSocket) {
    TTempFolder folder;
    const std::string runtime = folder.Path("run");
    std::filesystem::create_directory(runtime);
    {
        TScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(Paths::UserSessionBus(), "");
        WriteBytes(runtime + "/bus", "not a socket");
        EXPECT_EQ(Paths::UserSessionBus(), "");
        // bind fails when something already exists at the path, so the plain file has to go before
        // the socket is made.
        std::filesystem::remove(runtime + "/bus");
        TListeningSocket bus(runtime + "/bus");
        EXPECT_EQ(Paths::UserSessionBus(), "unix:path=" + runtime + "/bus");
    }
    // The cast gives both list elements one type; a bare nullptr beside "" would not let the
    // list's type be deduced.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        TScopedEnv env("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(Paths::UserSessionBus(), "");
    }
}
