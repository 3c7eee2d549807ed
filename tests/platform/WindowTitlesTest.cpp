/*
 * Checks EnumWindowTitles against a real X server started for these tests. XServer runs Xvfb and
 * learns its display number through a pipe, the fixture puts that number into DISPLAY, and XClient
 * creates windows and properties over its own connection. Each test must sync the client before it
 * asks for titles, or its requests may not have reached the server. The last test needs no server
 * and covers displays that cannot be opened.
 */
#include "platform/WindowTitles.h"

#include "ScratchFolder.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Walks the colon-separated entries of PATH. For "/usr/bin:/bin" start is 0, then 9, then 14,
// which is past the size of 13 and ends the loop.
bool OnPath(const std::string& program) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    for (size_t start = 0; start <= path.size();) {
        // The last entry has no colon after it: find gives npos, and min turns that into the end
        // of the string.
        size_t end = std::min(path.find(':', start), path.size());
        if (access((path.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// An Xvfb server of the test's own, on a display number it picks itself (-displayfd). It
// ends with the test program, also when that crashes.
class XServer {
public:
    // Leaves one of three states: FMissing when the program is not on PATH, an empty FDisplay when
    // the start failed, or a usable FDisplay. SetUp skips, fails or runs the test accordingly.
    XServer() {
        FMissing = !OnPath("Xvfb");
        int answer[2];
        if (FMissing || pipe(answer) != 0)
            return;
        const std::string fd = std::to_string(answer[1]);
        FPid = fork();
        if (FPid == 0) {
            // This setting survives execlp, so the server itself gets the signal when its parent
            // dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            close(answer[0]);
            // The pipe's write end stays open across execlp, and the server writes its number
            // there. With -noreset the server keeps its state when the last client disconnects, so
            // it can serve several tests.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "320x240x24", static_cast<char*>(nullptr));
            // Reached only if execlp failed. _exit skips the exit handlers and stream buffers
            // copied from the parent.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or read would never report the end of
        // the pipe when the child dies without an answer.
        close(answer[1]);
        std::string number;
        char c = 0;
        // Collects the digits up to the newline: "7\n" becomes the display ":7". After a failed
        // fork FPid is -1 and nothing is read.
        while (FPid > 0 && read(answer[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(answer[0]);
        if (!number.empty())
            FDisplay = ":" + number;
    }
    ~XServer() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            // Reaps the child, so the server is gone when the destructor returns.
            waitpid(FPid, nullptr, 0);
        }
    }

    const std::string& Display() const { return FDisplay; }
    bool Missing() const { return FMissing; }

private:
    pid_t FPid = -1;
    bool FMissing = false;
    std::string FDisplay;
};

// A client that makes windows and sets their names the way applications do.
class XClient {
public:
    explicit XClient(const std::string& display) {
        // xcb_connect returns an object even on failure, so the error has to be asked for and the
        // destructor can disconnect in either case. After an error FRoot stays XCB_NONE, which is
        // what Connected tests.
        FConnection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(FConnection) == 0)
            FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~XClient() { xcb_disconnect(FConnection); }

    bool Connected() const { return FRoot != XCB_NONE; }

    // Without a parent the window becomes a child of the root. It is never mapped, so titles must
    // be found for windows that are not shown.
    xcb_window_t Window(xcb_window_t parent = XCB_NONE) {
        xcb_window_t window = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window,
                          parent == XCB_NONE ? FRoot : parent, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }
    void SetText(xcb_window_t window, const char* property, const char* type,
                 const std::string& bytes) {
        // Format 8 means the length counts bytes; the type atom tells the reader which encoding
        // they are in.
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, Atom(property), Atom(type),
                            8, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    void SetClientList(const std::vector<xcb_window_t>& windows) {
        // Format 32 means the length counts windows, not bytes.
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FRoot, Atom("_NET_CLIENT_LIST"),
                            XCB_ATOM_WINDOW, 32, static_cast<uint32_t>(windows.size()),
                            windows.data());
    }
    void RemoveClientList() { xcb_delete_property(FConnection, FRoot, Atom("_NET_CLIENT_LIST")); }
    // Returns once the server has carried out every request sent so far.
    void Sync() {
        // The server handles a connection's requests in order, so the reply to this one proves
        // that the earlier ones are done. The reply is allocated by xcb and must be freed.
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

private:
    xcb_atom_t Atom(const std::string& name) {
        // The 0 makes the server create the atom if it does not exist yet.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            FConnection,
            xcb_intern_atom(FConnection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr);
        xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    xcb_connection_t* FConnection;
    xcb_window_t FRoot = XCB_NONE;
};

bool Listed(const std::vector<std::string>& titles, const std::string& title) {
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// All tests of the suite share one server, while DISPLAY is set for each test anew. A skip or a
// failed assertion in SetUp keeps the test body from running.
class WindowTitlesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new XServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (server->Missing())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
        display.emplace("DISPLAY", server->Display().c_str());
    }

    static XServer* server;
    std::optional<TScopedEnv> display;
};

XServer* WindowTitlesTest::server = nullptr;

} // namespace

TEST_F(WindowTitlesTest, WithoutWindowManagerListsTheRootsChildren) {
    struct Case {
        const char* property;
        const char* type;
        std::string bytes;
        std::string listedAs; // empty: not listed
    };
    // STRING is Latin-1, so the byte E9 must come back as the UTF-8 "é". Spaces around a title are
    // kept, but a title of nothing but white space is dropped.
    const std::vector<Case> cases = {
        {"_NET_WM_NAME", "UTF8_STRING", "draxel", "draxel"},
        {"WM_NAME", "STRING", "Draxel 2011", "Draxel 2011"},
        {"_NET_WM_NAME", "UTF8_STRING", "図面エディタ – 無題", "図面エディタ – 無題"},
        {"WM_NAME", "UTF8_STRING", "クエンタ", "クエンタ"},
        {"WM_NAME", "STRING", "Caf\xe9", "Café"},
        {"WM_NAME", "COMPOUND_TEXT", "Plain compound", "Plain compound"},
        {"WM_NAME", "STRING", "  Quenta \t", "  Quenta \t"},
        {"_NET_WM_NAME", "UTF8_STRING", " \t\r\n", ""},
    };
    XClient client(server->Display());
    ASSERT_TRUE(client.Connected());
    for (const Case& c : cases)
        client.SetText(client.Window(), c.property, c.type, c.bytes);
    xcb_window_t both = client.Window();
    client.SetText(both, "_NET_WM_NAME", "UTF8_STRING", "New name");
    client.SetText(both, "WM_NAME", "STRING", "Old name");
    // EnumWindowTitles cannot use this client's connection, so the windows must be on the server
    // before it looks.
    client.Sync();

    const std::vector<std::string> titles = EnumWindowTitles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        if (c.listedAs.empty())
            EXPECT_FALSE(Listed(titles, c.bytes));
        else
            EXPECT_TRUE(Listed(titles, c.listedAs));
    }
    EXPECT_TRUE(Listed(titles, "New name"));
    EXPECT_FALSE(Listed(titles, "Old name")) << "_NET_WM_NAME is the title when present";
    // Also true for an empty title, so windows without a name would be caught as well.
    EXPECT_FALSE(std::any_of(titles.begin(), titles.end(), [](const std::string& title) {
        return title.find_first_not_of(" \t\r\n") == std::string::npos;
    })) << "blank titles are left out";
}

// A window manager lists its clients, which it has moved into frames of its own.
TEST_F(WindowTitlesTest, WithWindowManagerListsItsClients) {
    // The frame and the unlisted window are children of the root and have titles, but the client
    // list names only the inner window. The exact comparison below shows that the list replaces
    // the walk over the root's children.
    XClient client(server->Display());
    ASSERT_TRUE(client.Connected());
    xcb_window_t frame = client.Window();
    client.SetText(frame, "WM_NAME", "STRING", "Frame of Quenta");
    xcb_window_t framed = client.Window(frame);
    client.SetText(framed, "_NET_WM_NAME", "UTF8_STRING", "Quenta");
    xcb_window_t unlisted = client.Window();
    client.SetText(unlisted, "_NET_WM_NAME", "UTF8_STRING", "Unmanaged");
    client.SetClientList({framed});
    client.Sync();

    const std::vector<std::string> titles = EnumWindowTitles();
    // The property sits on the root window, which outlives this client, so it would change what
    // later tests on the same server see.
    client.RemoveClientList();
    client.Sync();

    EXPECT_EQ(titles, std::vector<std::string>{"Quenta"});
}

TEST(WindowTitlesWithoutDisplay, GiveAnEmptyList) {
    int unused = 0;
    // Takes the first display number without a socket: if X0 and X1 exist, the result is ":2".
    while (access(("/tmp/.X11-unix/X" + std::to_string(unused)).c_str(), F_OK) == 0)
        ++unused;
    const std::string noServer = ":" + std::to_string(unused);
    for (const char* display :
         {static_cast<const char*>(nullptr), "", noServer.c_str(), "nonsense"}) {
        SCOPED_TRACE(display == nullptr ? "(unset)" : display);
        TScopedEnv override("DISPLAY", display);
        EXPECT_TRUE(EnumWindowTitles().empty());
    }
}
