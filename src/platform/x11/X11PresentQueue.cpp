#include "platform/x11/X11PresentQueue.h"

#include "platform/x11/X11VblankClock.h"
#include "platform/x11/XcbSupport.h"

#include <string_view>
#include <xcb/present.h>

namespace furrowkin::x11 {

bool PresentQueue::available() {
    static const bool usable = [] {
        xcb_connection_t* c = connection();
        if (!c || xcb_connection_has_error(c) || !VblankClock::available())
            return false;
        // Without Composite no compositing manager can redirect the window, and a present
        // would go straight to the screen, with no bounding shape to follow it.
        constexpr std::string_view composite = "Composite";
        Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
            c, xcb_query_extension(c, std::uint16_t(composite.size()), composite.data()), nullptr));
        return reply && reply->present;
    }();
    return usable;
}

bool PresentQueue::queue(std::uint32_t window, const KeptSteps::Entry& entry, std::uint64_t msc) {
    xcb_connection_t* c = connection();
    if (!c || window == XCB_WINDOW_NONE || (entry.presents.empty() && !entry.parts.empty()))
        return false;
    if (m_count > 0 && window != m_window) {
        // Queued on a window that is gone: nothing of that is left to scrap.
        m_mscs.clear();
        m_count = 0;
    }
    m_window = window;
    for (const KeptSteps::Entry::Present& present : entry.presents)
        xcb_present_pixmap(c, window, entry.pixmap, ++m_serial, XCB_NONE, present.region,
                           std::int16_t(present.offset.x()), std::int16_t(present.offset.y()),
                           XCB_NONE, XCB_NONE, XCB_NONE, XCB_PRESENT_OPTION_COPY, msc, 0, 0, 0,
                           nullptr);
    if (!entry.parts.empty() && (m_mscs.empty() || m_mscs.back() != msc))
        m_mscs.push_back(msc);
    ++m_count;
    return true;
}

void PresentQueue::cancel(std::uint32_t window) {
    xcb_connection_t* c = connection();
    const bool live = c && window != XCB_WINDOW_NONE && window == m_window;
    if (live && !m_mscs.empty()) {
        // The scraps' pixmap is let go at once: the server holds it while they are queued.
        const xcb_pixmap_t scrap = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, scrap, window, 1, 1);
        for (const std::uint64_t msc : m_mscs)
            xcb_present_pixmap(c, window, scrap, ++m_serial, XCB_NONE, XCB_NONE, scrapOffset,
                               scrapOffset, XCB_NONE, XCB_NONE, XCB_NONE, XCB_PRESENT_OPTION_COPY,
                               msc, 0, 0, 0, nullptr);
        xcb_free_pixmap(c, scrap);
        // Every scrap taken before anything is drawn again.
        Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    m_mscs.clear();
    m_count = 0;
}

} // namespace furrowkin::x11
