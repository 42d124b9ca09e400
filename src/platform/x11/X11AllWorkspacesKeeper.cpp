/*
 * Turns a change of a window's _NET_WM_DESKTOP into a delayed check. The application-wide event
 * filter recognises the event and queues putBack(), which reads the property afresh and asks for
 * all workspaces again if it names another value. m_pending links the two: set when a look is
 * queued, cleared when it runs.
 */
#include "platform/x11/X11AllWorkspacesKeeper.h"

#include "platform/qt/DirectChild.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/XcbSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

namespace furrowkin::x11 {

void AllWorkspacesKeeper::keep(QWidget& window) {
    if (!connection() || directChild<AllWorkspacesKeeper>(window))
        return;
    // The constructor makes the window its QObject parent, which deletes the keeper with it.
    new AllWorkspacesKeeper(window);
}

AllWorkspacesKeeper::AllWorkspacesKeeper(QWidget& window)
    : QObject(&window), m_window(&window), m_desktopAtom(atom(connection(), "_NET_WM_DESKTOP")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

AllWorkspacesKeeper::~AllWorkspacesKeeper() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool AllWorkspacesKeeper::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr || m_desktopAtom == 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by a client with SendEvent; masked off, both kinds match.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->atom != m_desktopAtom || notify->state != XCB_PROPERTY_NEW_VALUE || m_pending ||
        notify->window != currentId(m_window))
        return false;
    // Looked at once the event has been handled (a burst of changes gives one look).
    // Not consumed: Qt follows the property as well.
    m_pending = true;
    QTimer::singleShot(0, this, [this] { putBack(); });
    return false;
}

void AllWorkspacesKeeper::putBack() {
    // Cleared ahead of the early return below, or no later change could queue a look.
    m_pending = false;
    xcb_connection_t* c = connection();
    const xcb_window_t id = currentId(m_window);
    if (!c || id == XCB_WINDOW_NONE || !m_window->isVisible())
        return;
    constexpr std::uint32_t allDesktops = 0xFFFFFFFFu;
    const auto desktop = cardinals(c, id, m_desktopAtom);
    // A property already at 0xFFFFFFFF sends nothing, so the change our own request brings about
    // does not start another round.
    if (!desktop.empty() && desktop.front() != allDesktops)
        setOnAllWorkspaces(m_window);
}

} // namespace furrowkin::x11
