// Moves handed to the window manager: _NET_WM_MOVERESIZE while the button is held, and
// a move the manager still holds after the release cancelled.
#include "platform/x11/X11WindowMove.h"

#include "platform/x11/X11WindowTree.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/XcbSupport.h"

#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <xcb/xcb.h>

namespace furrowkin::x11 {

namespace {

/// EWMH _NET_WM_MOVERESIZE: pointer x, y, direction, button, source (application).
void sendMoveResize(xcb_connection_t* c, xcb_window_t id, QPoint pointer, std::uint32_t direction,
                    std::uint32_t button) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_WM_MOVERESIZE");
    event.data.data32[0] = static_cast<std::uint32_t>(pointer.x());
    event.data.data32[1] = static_cast<std::uint32_t>(pointer.y());
    event.data.data32[2] = direction;
    event.data.data32[3] = button;
    event.data.data32[4] = 1;
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

bool startWindowMove(QWidget* window, QPoint pointer) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE || !windowManagerRuns())
        return false;
    // The button's implicit grab is the program's: given up, so the manager can grab.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    constexpr std::uint32_t move = 8, leftButton = 1;
    const qreal scale = window->devicePixelRatioF();
    sendMoveResize(c, id, (QPointF(pointer) * scale).toPoint(), move, leftButton);
    xcb_flush(c);
    return true;
}

bool endStuckWindowMove(QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE)
        return true;
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, id), nullptr));
    if (!pointer)
        return true;
    if (pointer->mask & XCB_BUTTON_MASK_1)
        return false;
    // The button is up. A window manager still moving the window holds the pointer grab
    // (our own grab is refused): it waits for a release it will never see.
    Reply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, id, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
                         XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    } else if (grab && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED) {
        constexpr std::uint32_t cancel = 11;
        sendMoveResize(c, id, QPoint(), cancel, 0);
    }
    xcb_flush(c);
    return true;
}

} // namespace furrowkin::x11
