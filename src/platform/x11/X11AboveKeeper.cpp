#include "platform/x11/X11AboveKeeper.h"

#include "platform/qt/DirectChild.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/XcbSupport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace furrowkin::x11 {

AboveKeeper& AboveKeeper::instance() {
    // A child of the application: it goes with it, and a later application gets its own.
    auto* app = QCoreApplication::instance();
    auto* keeper = directChild<AboveKeeper>(*app);
    if (!keeper) {
        keeper = new AboveKeeper;
        keeper->setParent(app);
    }
    return *keeper;
}

AboveKeeper::AboveKeeper() = default;

AboveKeeper::~AboveKeeper() {
    delete m_notifier;
    if (m_watch)
        xcb_disconnect(m_watch);
}

void AboveKeeper::keep(QWidget* window, int level) {
    if (!window)
        return;
    std::erase_if(m_kept, [&](const Kept& k) { return !k.window || k.window == window; });
    if (level > 0)
        m_kept.push_back({window, level});
    if (!m_kept.empty() && !m_watch)
        watch();
}

bool AboveKeeper::watch() {
    // The same server as Qt's connection: Qt opens the display DISPLAY names.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Substructure notification, unlike redirection, may be chosen by any number of clients.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, mask);
    xcb_flush(c);
    m_watch = c;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

void AboveKeeper::readEvents() {
    bool relevant = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_watch)) {
        const std::uint8_t type = event->response_type & 0x7F;
        relevant = relevant || type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY;
        std::free(event);
    }
    if (xcb_connection_has_error(m_watch)) {
        m_notifier->setEnabled(false);
        return;
    }
    if (!relevant || m_restackPending || m_kept.empty())
        return;
    // One look after a burst of events (a window being moved sends one per step).
    m_restackPending = true;
    QTimer::singleShot(0, this, [this] {
        m_restackPending = false;
        restack();
    });
}

void AboveKeeper::restack() {
    xcb_connection_t* c = connection();
    std::erase_if(m_kept, [](const Kept& k) { return !k.window; });
    if (!c || m_kept.empty() || windowManagerRuns())
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Lowest level first: each window then goes above what it may not be covered by,
    // the program's windows of lower levels among them.
    std::vector<Kept> kept = m_kept;
    std::ranges::stable_sort(kept, {}, &Kept::level);
    for (const Kept& each : kept) {
        if (!each.window || !each.window->isVisible())
            continue;
        const xcb_window_t id = currentId(each.window);
        if (id == XCB_WINDOW_NONE)
            continue;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        const auto* at = std::find(children, children + count, id);
        if (at == children + count)
            continue;
        // query_tree lists bottom to top: the windows after ours cover it.
        xcb_window_t highestCovering = XCB_WINDOW_NONE;
        for (const xcb_window_t* above = at + 1; above != children + count; ++above) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *above), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->override_redirect)
                continue;
            const auto own = std::ranges::find_if(
                kept, [&](const Kept& k) { return k.window && currentId(k.window) == *above; });
            if (own != kept.end() && own->level > each.level)
                continue;
            highestCovering = *above;
        }
        if (highestCovering == XCB_WINDOW_NONE)
            continue;
        const std::uint32_t values[] = {highestCovering, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        // The next window's look must see this one's new place.
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_flush(c);
}

} // namespace furrowkin::x11
