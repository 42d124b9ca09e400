#include "platform/x11/X11Windows.h"

#include "platform/qt/DirectChild.h"
#include "platform/x11/XcbSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <xcb/xcb.h>

namespace furrowkin::x11 {
namespace {

xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

/// The child of the root that contains `window` (the window itself when it is not
/// reparented, otherwise the window manager's frame).
xcb_window_t topLevelAncestor(xcb_connection_t* c, xcb_window_t window, xcb_window_t root) {
    xcb_window_t current = window;
    for (int depth = 0; depth < 32 && current != XCB_WINDOW_NONE; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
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

} // namespace

bool available() {
    return connection() != nullptr;
}

bool setOnAllWorkspaces(QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE)
        return false;
    const xcb_window_t root = rootOf(c);
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE ||
        skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE)
        return false;
    constexpr std::uint32_t allDesktops = 0xFFFFFFFFu;
    Reply<xcb_get_property_reply_t> onDesktop(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, desktop, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    const bool alreadyOnAllDesktops =
        viewable(c, id) && onDesktop && onDesktop->format == 32 &&
        xcb_get_property_value_length(onDesktop.get()) == 4 &&
        *static_cast<const std::uint32_t*>(xcb_get_property_value(onDesktop.get())) == allDesktops;

    // Properties: what the window manager reads when it maps the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    Reply<xcb_get_property_reply_t> current(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    const xcb_atom_t* atoms = nullptr;
    int count = 0;
    if (current && current->format == 32 && current->type == XCB_ATOM_ATOM) {
        atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        count = xcb_get_property_value_length(current.get()) / 4;
    }
    for (const xcb_atom_t wanted : {sticky, skipTaskbar, skipPager}) {
        if (std::find(atoms, atoms + count, wanted) == atoms + count)
            xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &wanted);
    }

    // Client messages: how a window manager is asked to change a managed window.
    constexpr std::uint32_t add = 1;
    sendToRoot(c, root, id, state, add, sticky, 0);
    sendToRoot(c, root, id, state, add, skipTaskbar, skipPager);
    // A window already on all desktops is not asked again: some window managers raise a
    // window whenever its desktop is set, which would lift the pet over the settings
    // window each time the pet is shown.
    if (!alreadyOnAllDesktops)
        sendToRoot(c, root, id, desktop, allDesktops, 1, 0);
    xcb_flush(c);
    return true;
}

std::vector<const QWidget*> onScreenFrontToBack(const std::vector<const QWidget*>& windows) {
    std::vector<const QWidget*> result;
    xcb_connection_t* c = connection();
    if (!c)
        return result;
    const xcb_window_t root = rootOf(c);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return result;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    struct Placed {
        int position;
        const QWidget* widget;
    };
    std::vector<Placed> placed;
    for (const QWidget* widget : windows) {
        if (!widget || !widget->isVisible())
            continue;
        const xcb_window_t id = currentId(widget);
        if (id == XCB_WINDOW_NONE || !viewable(c, id))
            continue;
        const xcb_window_t top = topLevelAncestor(c, id, root);
        const auto* at = std::find(children, children + count, top);
        if (at == children + count || !viewable(c, top))
            continue;
        placed.push_back({static_cast<int>(at - children), widget});
    }
    // query_tree lists the root's children bottom to top: the topmost comes last.
    std::ranges::sort(placed,
                      [](const Placed& a, const Placed& b) { return a.position > b.position; });
    for (const Placed& p : placed)
        result.push_back(p.widget);
    return result;
}

} // namespace furrowkin::x11

namespace furrowkin::x11 {
namespace {

constexpr std::uint32_t iconicState = 3; // ICCCM WM_STATE
constexpr std::uint32_t allDesktops = 0xFFFFFFFFu;

} // namespace

bool windowManagerRuns() {
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto onRoot = cardinals(c, rootOf(c), check);
    if (onRoot.size() != 1)
        return false;
    // A manager that has gone leaves the root property behind: its check window is
    // gone with it (or no longer names itself).
    const auto onCheck = cardinals(c, onRoot.front(), check);
    return onCheck.size() == 1 && onCheck.front() == onRoot.front();
}

bool setTransientForGroup(QWidget* window, bool transient) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE)
        return false;
    if (transient) {
        const xcb_window_t root = rootOf(c);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &root);
    } else {
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_flush(c);
    return true;
}

bool stackAbove(QWidget* upper, const QWidget* lower) {
    xcb_connection_t* c = connection();
    const xcb_window_t upperId = currentId(upper);
    const xcb_window_t lowerId = currentId(lower);
    if (!c || upperId == XCB_WINDOW_NONE || lowerId == XCB_WINDOW_NONE || !viewable(c, upperId) ||
        !viewable(c, lowerId))
        return false;
    if (windowManagerRuns()) {
        // EWMH: a restack request through the manager, which keeps its own layers.
        constexpr std::uint32_t application = 1;
        sendToRoot(c, rootOf(c), upperId, atom(c, "_NET_RESTACK_WINDOW"), application, lowerId,
                   XCB_STACK_MODE_ABOVE);
    } else {
        const std::uint32_t values[] = {lowerId, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, upperId, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
    }
    xcb_flush(c);
    return true;
}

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

constexpr std::uint32_t withdrawnState = 0; // ICCCM WM_STATE
constexpr std::uint32_t normalState = 1;

/// The window's _NET_WM_STATE atoms.
std::vector<xcb_atom_t> netStates(xcb_connection_t* c, xcb_window_t id) {
    const auto values = cardinals(c, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    return {values.begin(), values.end()};
}

void writeNetStates(xcb_connection_t* c, xcb_window_t id, const std::vector<xcb_atom_t>& states) {
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    if (states.empty())
        xcb_delete_property(c, id, state);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
}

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

bool setKeptAbove(QWidget* window, bool above) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE)
        return false;
    const xcb_atom_t aboveState = atom(c, "_NET_WM_STATE_ABOVE");
    if (aboveState == XCB_ATOM_NONE)
        return false;
    const auto wmState = cardinals(c, id, atom(c, "WM_STATE"));
    const bool managed =
        !wmState.empty() && wmState.front() != withdrawnState && windowManagerRuns();
    if (managed) {
        // EWMH: the manager owns the state of a window it manages; it is asked.
        constexpr std::uint32_t remove = 0, add = 1;
        sendToRoot(c, rootOf(c), id, atom(c, "_NET_WM_STATE"), above ? add : remove, aboveState, 0);
    } else {
        // Read by a window manager when the window is mapped; with none, it tells tools
        // (and the program's own restacking) the window's level.
        auto states = netStates(c, id);
        const bool has = std::ranges::find(states, aboveState) != states.end();
        if (has != above) {
            if (above)
                states.push_back(aboveState);
            else
                std::erase(states, aboveState);
            writeNetStates(c, id, states);
        }
        if (above && viewable(c, id)) {
            const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, values);
        }
    }
    xcb_flush(c);
    return true;
}

bool activateOnCurrentDesktop(QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE || !windowManagerRuns())
        return false;
    const xcb_window_t root = rootOf(c);
    constexpr std::uint32_t application = 1;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const auto current = cardinals(c, root, atom(c, "_NET_CURRENT_DESKTOP"));
    const auto on = cardinals(c, id, desktop);
    if (current.size() == 1 && !on.empty() && on.front() != allDesktops &&
        on.front() != current.front())
        sendToRoot(c, root, id, desktop, current.front(), application, 0);
    // EWMH: activation de-iconifies, raises and focuses; a window on another desktop is
    // brought here by the desktop request above first.
    sendToRoot(c, root, id, atom(c, "_NET_ACTIVE_WINDOW"), application, XCB_CURRENT_TIME,
               XCB_WINDOW_NONE);
    xcb_flush(c);
    return true;
}

bool offerOnlyMoveAndClose(QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(window);
    if (!c || id == XCB_WINDOW_NONE)
        return false;
    // Motif: flags (functions, decorations), functions (move, close), decorations
    // (border, title, window menu), input mode, status.
    constexpr std::uint32_t functionsFlag = 1, decorationsFlag = 2;
    constexpr std::uint32_t move = 4, close = 32;
    constexpr std::uint32_t border = 2, title = 8, menu = 16;
    const std::uint32_t motif[] = {functionsFlag | decorationsFlag, move | close,
                                   border | title | menu, 0, 0};
    const xcb_atom_t motifHints = atom(c, "_MOTIF_WM_HINTS");
    if (motifHints != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motifHints, motifHints, 32, 5, motif);
    std::vector<xcb_atom_t> actions;
    for (const char* name : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE",
                             "_NET_WM_ACTION_CHANGE_DESKTOP", "_NET_WM_ACTION_ABOVE"}) {
        const xcb_atom_t action = atom(c, name);
        if (action != XCB_ATOM_NONE)
            actions.push_back(action);
    }
    const xcb_atom_t allowed = atom(c, "_NET_WM_ALLOWED_ACTIONS");
    if (allowed != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, allowed, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(actions.size()), actions.data());
    xcb_flush(c);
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
