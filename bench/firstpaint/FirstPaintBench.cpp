// Time from starting a program to the first paint of its window: the program is started, the
// X server (black root, so an unpainted window reads black) is polled until a top-level window of
// the given WM_CLASS class is viewable and holds a pixel that is not black, and the program is then
// killed. Rounds alternate between the programs so both see the same machine load.
//
//   bench_first_paint ROUNDS CLASS1 PROGRAM1 CLASS2 PROGRAM2 ...
//
// Runs under the current DISPLAY (the script beside it starts Xvfb).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string ClassOf(xcb_connection_t* c, xcb_window_t w) {
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::string result;
    if (reply) {
        const char* v = static_cast<const char*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply);
        const char* second = static_cast<const char*>(std::memchr(v, '\0', n));
        if (second && second + 1 < v + n)
            result.assign(second + 1, strnlen(second + 1, v + n - second - 1));
        free(reply);
    }
    return result;
}

// True when a viewable top-level window of the class shows a pixel that is not black.
bool Painted(xcb_connection_t* c, xcb_window_t root, const std::string& wanted) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return false;
    bool painted = false;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !painted; ++i) {
        xcb_window_t w = children[i];
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attrs);
        if (!viewable || ClassOf(c, w) != wanted)
            continue;
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (!geo)
            continue;
        auto* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, geo->width, geo->height, ~0u),
            nullptr);
        free(geo);
        if (!image)
            continue;
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
        const int count = xcb_get_image_data_length(image) / 4;
        for (int p = 0; p < count && !painted; ++p)
            painted = (data[p] & 0xFFFFFFu) != 0;
        free(image);
    }
    free(tree);
    return painted;
}

double OneRun(xcb_connection_t* c, xcb_window_t root, const std::string& cls, const char* program) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        return -1;
    }
    double seconds = -1;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        if (Painted(c, root, cls)) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s ROUNDS CLASS PROGRAM [CLASS PROGRAM]...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<std::vector<double>> times((argc - 2) / 2);
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < times.size(); ++i)
            times[i].push_back(OneRun(c, root, argv[2 + 2 * i], argv[3 + 2 * i]));
    for (size_t i = 0; i < times.size(); ++i) {
        std::vector<double>& t = times[i];
        std::sort(t.begin(), t.end());
        std::printf("%-60s best %.3f s  median %.3f s  (%d rounds)\n", argv[3 + 2 * i], t.front(),
                    t[t.size() / 2], rounds);
    }
    xcb_disconnect(c);
    return 0;
}
