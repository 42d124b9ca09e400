/*
 * Climbs from a window towards the root, recording each ancestor with the window's offset in it
 * and, at each step, the mapped siblings stacked below the branch it came from. Each find() starts
 * from empty lists. A failed parent or coordinate query ends the walk and keeps what was gathered
 * so far.
 */
#include "platform/x11/X11FrameDiscovery.h"

#include "platform/x11/XcbSupport.h"

#include <xcb/xcb.h>

namespace furrowkin::x11 {

void FrameDiscovery::find(std::uint32_t window) {
    m_frames.clear();
    m_behind.clear();
    m_behindHidden = false;
    xcb_connection_t* c = connection();
    xcb_window_t current = window;
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        // The root itself is not recorded, so an unframed window leaves both lists empty.
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            return;
        const xcb_window_t child = current;
        current = tree->parent;
        Reply<xcb_query_tree_reply_t> siblings(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (siblings) {
            // Children are listed bottom first: those before the window lie behind it.
            const xcb_window_t* list = xcb_query_tree_children(siblings.get());
            const int n = xcb_query_tree_children_length(siblings.get());
            std::vector<xcb_get_window_attributes_cookie_t> asked;
            int behind = 0;
            // The requests all go out before the first reply is awaited, which spares a round trip
            // per sibling.
            for (; behind < n && list[behind] != child; ++behind)
                asked.push_back(xcb_get_window_attributes(c, list[behind]));
            for (int i = 0; i < behind; ++i) {
                Reply<xcb_get_window_attributes_reply_t> attributes(
                    xcb_get_window_attributes_reply(c, asked[std::size_t(i)], nullptr));
                if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                    m_behind.push_back(list[i]);
            }
        }
        // Measured from the original window, not from the last frame: 5 pixels inside a frame that
        // lies 10 inside the next gives 5, then 15.
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, current, 0, 0), nullptr));
        if (!at)
            return;
        m_frames.push_back({current, at->dst_x, at->dst_y});
    }
}

} // namespace furrowkin::x11
