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
#include <string>
#include <string_view>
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

namespace {

/// The class part of a WM_CLASS value ("instance\0class\0"); empty when there is none.
std::string classOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8)
        return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    const std::string_view value(data, std::size_t(xcb_get_property_value_length(reply)));
    const std::size_t end = value.find('\0');
    if (end == std::string_view::npos)
        return {};
    std::string_view rest = value.substr(end + 1);
    rest = rest.substr(0, rest.find('\0'));
    return std::string(rest);
}

} // namespace

void AboveKeeper::restack() {
    xcb_connection_t* c = connection();
    std::erase_if(m_kept, [](const Kept& k) { return !k.window; });
    if (!c || m_kept.empty() || windowManagerRuns())
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // The kept windows on screen, lowest level first: each then goes above what it may not
    // be covered by, the program's windows of lower levels among them.
    struct Shown {
        xcb_window_t id;
        int level;
    };
    std::vector<Shown> shown;
    for (const Kept& each : m_kept) {
        if (!each.window->isVisible())
            continue;
        if (const xcb_window_t id = currentId(each.window); id != XCB_WINDOW_NONE)
            shown.push_back({id, each.level});
    }
    std::ranges::stable_sort(shown, {}, &Shown::level);
    if (shown.empty())
        return;

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return;
    // query_tree lists bottom to top: the windows after one of ours cover it.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> order(children,
                                    children + xcb_query_tree_children_length(tree.get()));
    const auto isShown = [&](xcb_window_t id) {
        return std::ranges::any_of(shown, [&](const Shown& s) { return s.id == id; });
    };
    const auto lowest = std::ranges::find_if(order, isShown);
    if (lowest == order.end())
        return;

    // What each window above the lowest kept one is, asked for all at once: one round trip
    // rather than one per window. A window of another furrowkin (the same window class as
    // ours) never counts as covering: two pets that each raised themselves over the other
    // would restack each other without end, the X server busy all the while.
    const xcb_atom_t wmClass = XCB_ATOM_WM_CLASS;
    if (m_ownClass.empty()) {
        Reply<xcb_get_property_reply_t> own(xcb_get_property_reply(
            c, xcb_get_property(c, 0, shown.front().id, wmClass, XCB_ATOM_STRING, 0, 256),
            nullptr));
        m_ownClass = classOf(own.get());
    }
    struct Asked {
        xcb_window_t id;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t windowClass;
    };
    std::vector<Asked> asked;
    for (auto above = lowest + 1; above != order.end(); ++above) {
        if (isShown(*above))
            continue;
        asked.push_back({*above, xcb_get_window_attributes(c, *above),
                         xcb_get_property(c, 0, *above, wmClass, XCB_ATOM_STRING, 0, 256)});
    }
    std::vector<xcb_window_t> covering; // windows not ours that must stay below ours
    for (const Asked& each : asked) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, each.attributes, nullptr));
        Reply<xcb_get_property_reply_t> windowClass(
            xcb_get_property_reply(c, each.windowClass, nullptr));
        // Menus and tooltips (override-redirect) stay on top.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->override_redirect)
            continue;
        if (!m_ownClass.empty() && classOf(windowClass.get()) == m_ownClass)
            continue;
        covering.push_back(each.id);
    }

    bool restacked = false;
    for (const Shown& each : shown) {
        const auto at = std::ranges::find(order, each.id);
        xcb_window_t highestCovering = XCB_WINDOW_NONE;
        for (auto above = at + 1; above != order.end(); ++above) {
            const auto own = std::ranges::find(shown, *above, &Shown::id);
            if (own != shown.end() ? own->level < each.level
                                   : std::ranges::find(covering, *above) != covering.end())
                highestCovering = *above;
        }
        if (highestCovering == XCB_WINDOW_NONE)
            continue;
        const std::uint32_t values[] = {highestCovering, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, each.id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        restacked = true;
        // The next window's look sees this one's new place.
        order.erase(at);
        order.insert(std::ranges::find(order, highestCovering) + 1, each.id);
    }
    if (restacked)
        xcb_flush(c);
}

} // namespace furrowkin::x11
