/*
 * Answers whether the display currently shows nothing, from two sources with separate flags. The
 * constructor selects the screen saver's events on the root window and installs a Qt native event
 * filter, which keeps one flag current and runs the callbacks on a change. The power state has no
 * such path: each call of blanked() collects an earlier request's reply if it has arrived, and
 * sends a new request when one is due.
 */
#include "platform/x11/X11ScreenBlanking.h"

#include "platform/x11/XcbSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace furrowkin::x11 {

bool ScreenBlanking::available() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    xcb_connection_t* c = connection();
    return c && !xcb_connection_has_error(c);
}

ScreenBlanking::ScreenBlanking() {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto* saver = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (saver && saver->present) {
        // Events from now on, then the state as it is (one reply, once).
        xcb_screensaver_select_input(c, root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        Reply<xcb_screensaver_query_info_reply_t> info(
            xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr));
        // Extension event codes are assigned by the server at run time, so the code is worked out
        // from first_event.
        m_saverEvent = std::uint8_t(saver->first_event + XCB_SCREENSAVER_NOTIFY);
        m_saverOn = info && info->state == XCB_SCREENSAVER_STATE_ON;
    }
    const auto* dpms = xcb_get_extension_data(c, &xcb_dpms_id);
    m_dpms = dpms && dpms->present;
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

ScreenBlanking::~ScreenBlanking() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    xcb_connection_t* c = connection();
    // The connection lives on without this object, so a reply still due is given up or it would
    // stay queued there.
    if (c && m_dpmsAsked)
        xcb_discard_reply(c, m_dpmsSequence);
}

void ScreenBlanking::askDpms() {
    xcb_connection_t* c = connection();
    m_dpmsSequence = xcb_dpms_info(c).sequence;
    m_dpmsAsked = true;
    m_dpmsAskedAt = std::chrono::steady_clock::now();
    // Nothing waits for this reply, so without the flush the request could sit in the output
    // buffer.
    xcb_flush(c);
}

bool ScreenBlanking::blanked() {
    xcb_connection_t* c = connection();
    if (c && m_dpms) {
        if (m_dpmsAsked) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            // Also true when the request failed: reply is then null and the last known power state
            // stays.
            if (xcb_poll_for_reply(c, m_dpmsSequence, &reply, &error)) {
                m_dpmsAsked = false;
                if (reply) {
                    const auto* info = static_cast<const xcb_dpms_info_reply_t*>(reply);
                    m_poweredDown = info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
                }
                std::free(reply);
                std::free(error);
            }
        }
        // Counted from the request, not the reply: asked at 0 s and answered by a call at 0.4 s,
        // the next request goes out with the first call from 1.0 s on.
        if (!m_dpmsAsked &&
            std::chrono::steady_clock::now() - m_dpmsAskedAt >= std::chrono::seconds(1))
            askDpms();
    }
    return m_saverOn || m_poweredDown;
}

bool ScreenBlanking::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_saverEvent == 0 || eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((event->response_type & 0x7F) != m_saverEvent)
        return false;
    const auto* notify = static_cast<const xcb_screensaver_notify_event_t*>(message);
    const bool wasOn = m_saverOn;
    m_saverOn =
        notify->state == XCB_SCREENSAVER_STATE_ON || notify->state == XCB_SCREENSAVER_STATE_CYCLE;
    if (wasOn && !m_saverOn && m_shownAgain)
        m_shownAgain();
    if (!wasOn && m_saverOn && m_blankedNow)
        m_blankedNow();
    return false;
}

} // namespace furrowkin::x11
