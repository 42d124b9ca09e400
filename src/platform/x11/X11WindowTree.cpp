/*
 * Walks and queries the X window tree, and asks for window state changes by root message or by
 * property. The queries block for a server round trip, and a failed reply reads as no window or
 * not viewable. The writes are only queued, so the caller flushes once its requests are complete.
 */
#include "platform/x11/X11WindowTree.h"

#include "platform/x11/XcbSupport.h"

#include <cstring>

namespace furrowkin::x11 {

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Takes the first screen's root; `rem` is zero when the setup lists no screens.
    return it.rem ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_window_t topLevelAncestor(xcb_connection_t* c, xcb_window_t window, xcb_window_t root) {
    xcb_window_t current = window;
    // A client inside frame F takes two queries: its parent is F, then F's parent is the root, so
    // F is returned. The bound ends the walk if the tree keeps changing between queries.
    for (int depth = 0; depth < 32 && current != XCB_WINDOW_NONE; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        // Only a root has no parent, so a root passed in comes back itself.
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return current;
        current = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
    xcb_client_message_event_t event;
    // Zeroes the fields not set below, such as `data32[4]`, which are sent too.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = 1; // source indication: a normal application
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

std::vector<xcb_atom_t> netStates(xcb_connection_t* c, xcb_window_t id) {
    const auto values = cardinals(c, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    return {values.begin(), values.end()};
}

void writeNetStates(xcb_connection_t* c, xcb_window_t id, const std::vector<xcb_atom_t>& states) {
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    // Replaces the whole list, so start from `netStates()` to keep the other atoms.
    if (states.empty())
        xcb_delete_property(c, id, state);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
}

} // namespace furrowkin::x11
