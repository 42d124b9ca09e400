#pragma once

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

// What every piece of X11 code of the program needs: Qt's own X connection, the current
// native id of a window and ownership of xcb's malloc'ed replies.
namespace furrowkin::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
/// An xcb reply, freed with free() as xcb wants.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

/// Qt's X connection; null without an X server. Under the offscreen platform the native
/// interface exists but has no connection.
inline xcb_connection_t* connection() {
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    // Asked for several times a frame; the interface lookup is not free. Qt keeps its one
    // connection for the application's life, so the answer is kept per application.
    static const QGuiApplication* askedFor = nullptr;
    static xcb_connection_t* known = nullptr;
    if (app != askedFor) {
        auto* native = app->nativeInterface<QNativeInterface::QX11Application>();
        known = native ? native->connection() : nullptr;
        askedFor = app;
    }
    return known;
}

/// The atom of a name, interned if new; none when the server does not answer.
inline xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

/// The 32-bit values of a window property (the first 64), of the given type or any;
/// empty when it is absent or of another format.
inline std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window,
                                            xcb_atom_t name,
                                            xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY) {
    std::vector<std::uint32_t> values;
    if (name == XCB_ATOM_NONE)
        return values;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 64), nullptr));
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

/// Sends what is queued on Qt's X connection.
inline void flush() {
    if (xcb_connection_t* c = connection())
        xcb_flush(c);
}

/// Holds the X server for this connection alone while it lives: requests sent in its
/// time are carried out with no other client's in between, so a compositing manager
/// or a screen capture sees all of them done or none. Sent and released at the end.
class ServerGrab {
public:
    ServerGrab() : m_connection(connection()) {
        if (m_connection)
            xcb_grab_server(m_connection);
    }
    ~ServerGrab() {
        if (m_connection) {
            xcb_ungrab_server(m_connection);
            xcb_flush(m_connection);
        }
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    xcb_connection_t* m_connection;
};

/// The native id of the widget's top-level window as it is now (ids change when a window
/// is closed and shown again, so they are never kept); none without a native window.
inline xcb_window_t currentId(const QWidget* widget) {
    if (!widget)
        return XCB_WINDOW_NONE;
    const QWindow* handle = widget->window()->windowHandle();
    if (!handle || !handle->handle())
        return XCB_WINDOW_NONE;
    return static_cast<xcb_window_t>(handle->winId());
}

} // namespace furrowkin::x11
