#include "platform/x11/X11Windows.h"

#include "platform/x11/X11WindowTree.h"
#include "platform/x11/XcbSupport.h"

#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace furrowkin::x11 {
namespace {

/// The `_NET_WM_DESKTOP` value of a window on every desktop.
constexpr std::uint32_t allDesktops = 0xFFFFFFFFu;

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

} // namespace furrowkin::x11
