/*
 * Caches whether the selection _NET_WM_CM_S<screen> has an owner. watch() comes first: it finds
 * the root window, the selection's atom and the event number, subscribes and takes a first
 * reading. After that, an event accepted by isSelectionChange() is the cue for read(), which asks
 * the server again and reports whether the answer differs.
 */
#include "platform/x11/X11CompositorWatch.h"

#include "platform/x11/XcbSupport.h"

#include <cstdlib>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace furrowkin::x11 {
namespace {

/// The screen number of the display name (":0.1" is screen 1), 0 when it names none.
int screenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return 0;
    const std::string name(display);
    const auto colon = name.rfind(':');
    // Searching from the last colon skips dots in a host name: "a.b:0.1" gives 1, and "a.b:0"
    // gives 0.
    const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
    if (dot == std::string::npos)
        return 0;
    return std::atoi(name.c_str() + dot + 1);
}

} // namespace

void CompositorWatch::watch() {
    if (m_watching)
        return;
    m_watching = true;
    xcb_connection_t* c = connection();
    const int number = screenNumber();
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stops on the last screen when the number is too high: 3 on a display with two screens ends
    // at screen 1.
    for (int i = 0; i < number && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    m_root = screens.data->root;
    const std::string name = "_NET_WM_CM_S" + std::to_string(number);
    m_selection = atom(c, name);
    if (m_selection == XCB_ATOM_NONE)
        return;
    // The server assigns an extension's first event number at run time, so it has to be looked up.
    m_selectionEvent = std::uint8_t(xcb_get_extension_data(c, &xcb_xfixes_id)->first_event +
                                    XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(c, m_root, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Read after subscribing, so a change of owner in between still arrives as an event.
    read();
}

bool CompositorWatch::isSelectionChange(std::uint8_t type, const void* event) const {
    // Type 0 is an X error, which the unset event number must not match.
    if (m_selectionEvent == 0 || type != m_selectionEvent)
        return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    return notify->selection == m_selection;
}

bool CompositorWatch::read() {
    xcb_connection_t* c = connection();
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    // A failed reply counts as no compositing manager.
    const bool composited = owner && owner->owner != XCB_WINDOW_NONE;
    const bool changed = composited != m_composited;
    m_composited = composited;
    return changed;
}

} // namespace furrowkin::x11
