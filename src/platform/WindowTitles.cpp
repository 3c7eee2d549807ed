/*
 * Connects to the X server and gathers the titles of all screens' top-level windows into one list.
 * EnumWindowTitles first sets up the EWMH atoms, since the client list and the _NET_WM_NAME
 * requests depend on them. For each screen TopLevelWindows then picks the windows, AskName sends
 * the requests, and Reply and DecodeName turn the answers into UTF-8 text. A window whose name
 * cannot be read is passed over without ending the listing.
 */
#include "platform/WindowTitles.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace {

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// Waits for the answer to one AskName request and owns it, so that it is freed on leaving the
// scope. A failed request, as for a window closed in the meantime, gives null, which DecodeName
// treats as no name.
PropertyReply Reply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    return {xcb_get_property_reply(connection, cookie, nullptr), &std::free};
}

xcb_get_property_cookie_t AskName(xcb_connection_t* connection, xcb_window_t window,
                                  xcb_atom_t property) {
    // The length counts 32-bit units, so at most 4096 bytes of a name are fetched. Any property
    // type is accepted here because DecodeName decides by the type in the reply.
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
}

std::string Latin1ToUtf8(const std::string& text) {
    std::string utf8;
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // 80 to FF take two bytes in UTF-8: E9 becomes C3 (C0 | 03) and A9 (80 | 29).
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// A title holds one string; anything after a terminating zero is not part of it.
std::string UpToZero(const char* text, int length) {
    return std::string(text, std::find(text, text + length, '\0'));
}

// Names are UTF8_STRING, STRING (Latin-1) or COMPOUND_TEXT, which without escape sequences
// is Latin-1 too; a name in other encodings, or no name, is not read.
bool DecodeName(const xcb_get_property_reply_t* reply, xcb_atom_t utf8String,
                xcb_atom_t compoundText, std::string& title) {
    // Format 8 marks a property made of bytes. A property the window does not have is answered
    // with format 0 and so is refused here too.
    if (reply == nullptr || reply->format != 8)
        return false;
    std::string bytes = UpToZero(static_cast<const char*>(xcb_get_property_value(reply)),
                                 xcb_get_property_value_length(reply));
    if (reply->type == utf8String) {
        title = bytes;
        return true;
    }
    bool latin1 = reply->type == XCB_ATOM_STRING ||
                  (reply->type == compoundText && bytes.find('\x1b') == std::string::npos);
    if (!latin1)
        return false;
    title = Latin1ToUtf8(bytes);
    return true;
}

// Also true for an empty title. The cast matters where char is signed: without it the UTF-8 bytes
// from 80 up would be negative and count as blank.
bool Blank(const std::string& title) {
    return std::all_of(title.begin(), title.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The 1 asks for an existing atom only. If no program has made it, the result is XCB_ATOM_NONE,
// which no existing property has as its type, so DecodeName's comparison with it does not match.
xcb_atom_t InternAtom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* connection, xcb_ewmh_connection_t& ewmh,
                                          int screen, xcb_window_t root) {
    xcb_ewmh_get_windows_reply_t clients{};
    if (xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen), &clients,
                                       nullptr) != 0) {
        // The array belongs to the reply, so it is copied before the wipe frees it. An empty
        // client list is a valid answer and does not lead to the root's children.
        std::vector<xcb_window_t> windows(clients.windows, clients.windows + clients.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&clients);
        return windows;
    }
    // No window manager keeps a client list: the root's children are the top-level windows.
    std::vector<xcb_window_t> windows;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree != nullptr) {
        xcb_window_t* children = xcb_query_tree_children(tree);
        // The children lie inside the reply's own memory and must be copied before it is freed.
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return windows;
}

} // namespace

std::vector<std::string> EnumWindowTitles() {
    std::vector<std::string> titles;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect does not return null; a failed connection is an object in an error state that
    // still has to be released.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return titles;
    }

    xcb_ewmh_connection_t ewmh{};
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
    if (xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) == 0) {
        xcb_disconnect(connection);
        return titles;
    }
    xcb_atom_t compoundText = InternAtom(connection, "COMPOUND_TEXT");

    int screen = 0;
    // The screen number is counted along with the iterator because the EWMH request wants the
    // number, while the tree query wants the root window.
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem != 0;
         xcb_screen_next(&roots), ++screen) {
        std::vector<xcb_window_t> windows =
            TopLevelWindows(connection, ewmh, screen, roots.data->root);
        // Ask for every window's names first, then read the answers: one round trip in all.
        std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> asked;
        asked.reserve(windows.size());
        for (xcb_window_t window : windows)
            asked.emplace_back(AskName(connection, window, ewmh._NET_WM_NAME),
                               AskName(connection, window, XCB_ATOM_WM_NAME));
        for (const auto& [netName, wmName] : asked) {
            // Both answers are fetched even when the first one suffices, so that no reply stays
            // behind unread in the connection.
            PropertyReply netReply = Reply(connection, netName);
            PropertyReply wmReply = Reply(connection, wmName);
            std::string title;
            // WM_NAME is tried only when _NET_WM_NAME cannot be decoded. A blank _NET_WM_NAME
            // counts as decoded, and the window is then left out.
            bool found = DecodeName(netReply.get(), ewmh.UTF8_STRING, compoundText, title) ||
                         DecodeName(wmReply.get(), ewmh.UTF8_STRING, compoundText, title);
            if (found && !Blank(title))
                titles.push_back(title);
        }
    }
    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(connection);
    return titles;
}
