// Minimise and restore: whether a window is iconified, the way back from it whatever the
// window manager remembers, and a window lost between a hide and a show mapped again.
#include "platform/x11/X11Deiconify.h"

#include "platform/qt/DirectChild.h"
#include "platform/x11/X11WindowTree.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/XcbSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace furrowkin::x11 {

bool isIconic(const QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE)
        return false;
    const auto wmState = cardinals(c, id, atom(c, "WM_STATE"));
    if (!wmState.empty() && wmState.front() == iconicState)
        return true;
    const auto states = cardinals(c, id, atom(c, "_NET_WM_STATE"));
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    return !viewable(c, id) && std::ranges::find(states, hidden) != states.end();
}

namespace {

/// Asks for the window to start in the normal state when it is next mapped (ICCCM
/// WM_HINTS initial_state), keeping the rest of its hints.
void startNormal(xcb_connection_t* c, xcb_window_t id) {
    auto hints = cardinals(c, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    if (hints.size() < 9)
        hints.resize(9, 0);
    constexpr std::uint32_t stateHint = 1u << 1;
    hints[0] |= stateHint;
    hints[2] = normalState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
}

/// Takes an iconified window out of the window manager's hands and gives it back as a
/// new, normal window: a window manager that started after the iconify (or one that
/// keeps the client window mapped inside its hidden frame) answers no map request, as X
/// counts the window as mapped already. The window is withdrawn (ICCCM 4.1.4: unmap and
/// a synthetic UnmapNotify to the root); once the manager has let it go (WM_STATE
/// withdrawn or removed, looked at every 25 ms for up to 2 s) the states it erased are
/// written back without the hidden state and the window is mapped again. With no manager
/// running (one that died leaves the iconic WM_STATE behind) the window is made normal and
/// mapped at once. It ends as soon as a manager has taken the window back as a normal,
/// viewable window. The window and its id, shapes and place stay.
class Remap final : public QObject {
public:
    static void start(QWidget& window, xcb_window_t id) {
        // Asked again while one runs: the window manager may have changed since (one
        // killed and started again takes the window over iconic once more), so the
        // window is withdrawn anew. The states read before the first withdraw are kept:
        // a manager erases them when it lets the window go.
        std::optional<Kept> kept;
        if (auto* running = directChild<Remap>(window)) {
            if (running->m_id == id)
                kept = running->m_kept;
            delete running;
        }
        new Remap(window, id, kept);
    }

private:
    struct Kept {
        std::vector<xcb_atom_t> states;
        std::vector<std::uint32_t> desktop;
    };

    Remap(QWidget& window, xcb_window_t id, const std::optional<Kept>& kept)
        : QObject(&window), m_window(&window), m_id(id) {
        xcb_connection_t* c = connection();
        if (kept) {
            m_kept = *kept;
        } else {
            m_kept.states = netStates(c, id);
            std::erase(m_kept.states, atom(c, "_NET_WM_STATE_HIDDEN"));
            m_kept.desktop = cardinals(c, id, atom(c, "_NET_WM_DESKTOP"));
        }
        xcb_unmap_window(c, id);
        xcb_unmap_notify_event_t unmap;
        std::memset(&unmap, 0, sizeof unmap);
        unmap.response_type = XCB_UNMAP_NOTIFY;
        unmap.event = rootOf(c);
        unmap.window = id;
        xcb_send_event(c, 0, unmap.event,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&unmap));
        xcb_flush(c);
        m_timer.setInterval(25);
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start();
        m_clock.start();
    }

    void look() {
        xcb_connection_t* c = connection();
        if (!c || !m_window || currentId(m_window) != m_id) {
            deleteLater();
            return;
        }
        const auto wmState = cardinals(c, m_id, atom(c, "WM_STATE"));
        const bool manager = windowManagerRuns();
        if (manager && !wmState.empty() && wmState.front() == normalState && viewable(c, m_id)) {
            // Mapped again already and taken back as a normal window: done. Left running it
            // would swallow the next request, and its late map would come to nothing.
            deleteLater();
            return;
        }
        // With no window manager nothing answers; the window is made normal now.
        const bool released = !manager || wmState.empty() || wmState.front() == withdrawnState;
        if (!released && m_clock.elapsed() < 2000)
            return;
        m_timer.stop();
        if (!manager)
            // What the manager that went left behind.
            xcb_delete_property(c, m_id, atom(c, "WM_STATE"));
        writeNetStates(c, m_id, m_kept.states);
        if (!m_kept.desktop.empty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_id, atom(c, "_NET_WM_DESKTOP"),
                                XCB_ATOM_CARDINAL, 32, 1, m_kept.desktop.data());
        startNormal(c, m_id);
        if (m_window->isVisible())
            xcb_map_window(c, m_id);
        xcb_flush(c);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    xcb_window_t m_id;
    Kept m_kept;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace

bool deiconify(QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE || !isIconic(window))
        return false;
    if (!windowManagerRuns()) {
        // The iconic state is what a window manager that has gone left behind; nothing
        // answers a request now. The window is made normal here and mapped.
        xcb_delete_property(c, id, atom(c, "WM_STATE"));
        auto states = netStates(c, id);
        if (std::erase(states, atom(c, "_NET_WM_STATE_HIDDEN")) > 0)
            writeNetStates(c, id, states);
        xcb_map_window(c, id);
        xcb_flush(c);
        return true;
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
        // ICCCM 4.1.4: the manager that iconified the window de-iconifies it on a map
        // request. One that does not answer within a moment gets the window anew.
        xcb_map_window(c, id);
        xcb_flush(c);
        QTimer::singleShot(600, window, [self = QPointer<QWidget>(window), id] {
            if (self && self->isVisible() && currentId(self) == id && isIconic(self))
                Remap::start(*self, id);
        });
        return true;
    }
    // Mapped already as far as X is concerned: a map request would go unseen.
    Remap::start(*window, id);
    return true;
}

bool remapIfLost(QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE || !window->isVisible() || window->isMinimized())
        return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_UNMAPPED)
        return false;
    const xcb_window_t root = rootOf(c);
    if (topLevelAncestor(c, id, root) != id || isIconic(window))
        return false;
    xcb_map_window(c, id);
    xcb_flush(c);
    return true;
}

} // namespace furrowkin::x11
