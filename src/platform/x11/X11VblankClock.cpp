#include "platform/x11/X11VblankClock.h"

#include "platform/x11/XcbSupport.h"

#include <cstdlib>
#include <thread>
#include <xcb/present.h>

namespace furrowkin::x11 {

bool VblankClock::available() {
    static const bool usable = [] {
        xcb_connection_t* c = connection();
        if (!c || xcb_connection_has_error(c))
            return false;
        const auto* present = xcb_get_extension_data(c, &xcb_present_id);
        if (!present || !present->present)
            return false;
        Reply<xcb_present_query_version_reply_t> version(xcb_present_query_version_reply(
            c, xcb_present_query_version(c, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
            nullptr));
        return version && version->major_version >= 1;
    }();
    return usable;
}

VblankClock::~VblankClock() {
    if (xcb_connection_t* c = connection(); c && m_queue)
        xcb_unregister_for_special_event(c, m_queue);
}

std::optional<FramePresenter::VblankClock> VblankClock::read(std::uint32_t window) {
    xcb_connection_t* c = connection();
    if (!c || window == XCB_WINDOW_NONE || !available())
        return std::nullopt;
    if (!m_queue) {
        // The completion goes to a queue of its own, whichever thread reads it off the
        // connection (Qt reads in a thread of its own); Qt never sees it. The queue stays
        // for the clock's life: a present of the window completed while the reading
        // selected completions may arrive after it, and is dropped at the next.
        m_eventId = xcb_generate_id(c);
        m_queue = xcb_register_for_special_xge(c, &xcb_present_id, m_eventId, &m_stamp);
        if (!m_queue)
            return std::nullopt;
    }
    while (Reply<xcb_generic_event_t> stale{xcb_poll_for_special_event(c, m_queue)})
        ;
    const std::uint32_t serial = ++m_serial;
    const xcb_void_cookie_t selected = xcb_present_select_input_checked(
        c, m_eventId, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    // Target 0 with divisor 0: completes at once, with the current MSC.
    const xcb_void_cookie_t notified = xcb_present_notify_msc_checked(c, window, serial, 0, 0, 0);
    // One round trip: the server sends the completion before its reply, so both are
    // read by then, and any error of the two requests is known.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    Reply<xcb_generic_error_t> selectError(xcb_request_check(c, selected));
    Reply<xcb_generic_error_t> notifyError(xcb_request_check(c, notified));

    std::optional<FramePresenter::VblankClock> reading;
    if (focus && !selectError && !notifyError) {
        // A server that completes the notify later still does so within a vblank or two.
        for (int waited = 0; !reading && waited < 50; ++waited) {
            Reply<xcb_generic_event_t> event(xcb_poll_for_special_event(c, m_queue));
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const auto* complete =
                reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
            if (complete->event_type != XCB_PRESENT_COMPLETE_NOTIFY ||
                complete->kind != XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC ||
                complete->serial != serial)
                continue;
            reading =
                FramePresenter::VblankClock{complete->msc, std::int64_t(complete->ust), m_interval};
        }
    }
    // Nothing more is sent to the program until the next reading.
    xcb_present_select_input(c, m_eventId, window, 0);
    xcb_flush(c);
    if (!reading)
        return std::nullopt;
    learn(reading->msc, reading->microseconds);
    reading->intervalMicroseconds = m_interval;
    return reading;
}

void VblankClock::learn(std::uint64_t msc, std::int64_t microseconds) {
    if (m_reference && msc > m_reference->msc && microseconds > m_reference->microseconds) {
        const std::uint64_t span = msc - m_reference->msc;
        const std::int64_t elapsed = microseconds - m_reference->microseconds;
        const std::int64_t predicted = std::int64_t(span) * m_interval;
        // Until the interval was checked, the first guess may be far off (a display that
        // is not 60 Hz); after that a reading off the line by two vblanks is of another
        // display, and the counting starts again from it.
        if (!m_checked || std::llabs(elapsed - predicted) <= 2 * m_interval) {
            if (span >= baselineVblanks) {
                const std::int64_t interval =
                    (elapsed + std::int64_t(span / 2)) / std::int64_t(span);
                // A reading's time may lie anywhere in its vblank (Xvfb's display gives
                // the time of the reading), so two of them tell the interval only to
                // within two intervals over the span: the interval known stays while it
                // agrees that far.
                const bool agrees =
                    std::llabs(interval - m_interval) * std::int64_t(span) <= 2 * m_interval;
                // From 10 to 500 vblanks a second.
                if (!agrees && interval >= 2'000 && interval <= 100'000)
                    m_interval = interval;
                m_checked = true;
            }
            return;
        }
    }
    m_reference = Reading{msc, microseconds};
    m_checked = false;
}

} // namespace furrowkin::x11
