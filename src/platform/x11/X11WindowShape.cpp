/*
 * Keeps one window's input and bounding shapes in step with the frames drawn in it, by holding an
 * outline of runs per row and sending a shape when that outline calls for it. Rows enter the
 * outline from a frame's pixels in update, or as prepared runs in updateParts, where updateWithin
 * ends too; both ways close in finishUpdate, which decides what is sent. The partial ways refuse
 * while m_whole is set, so a whole update has to come first. Reparenting and compositor changes
 * arrive through the native event filter, which sends shapes outside the frame path.
 */
#include "platform/x11/X11WindowShape.h"

#include "platform/x11/XcbSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace furrowkin::x11 {

bool WindowShape::available() {
    // Worked out on the first call and kept, a failure included: a first call made without a
    // connection leaves this false for the rest of the run.
    static const bool usable = [] {
        xcb_connection_t* c = connection();
        if (!c || xcb_connection_has_error(c))
            return false;
        const auto* shape = xcb_get_extension_data(c, &xcb_shape_id);
        const auto* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!shape || !shape->present || !fixes || !fixes->present)
            return false;
        Reply<xcb_shape_query_version_reply_t> version(
            xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
        Reply<xcb_xfixes_query_version_reply_t> fixesVersion(xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        // Input shapes came with Shape 1.1; selection events with XFixes 1.
        return version &&
               (version->major_version > 1 ||
                (version->major_version == 1 && version->minor_version >= 1)) &&
               fixesVersion && fixesVersion->major_version >= 1;
    }();
    return usable;
}

// The filter sees the events of the whole application, not just this window's, so
// nativeEventFilter has to compare window ids itself.
WindowShape::WindowShape(QWidget* window) : m_window(window) {
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

WindowShape::~WindowShape() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WindowShape::composited() {
    if (connection())
        m_compositor.watch();
    return m_compositor.composited();
}

void WindowShape::update(const QImage& frame, std::span<const QRect> changed) {
    xcb_connection_t* c = connection();
    if (!c || frame.isNull())
        return;
    m_compositor.watch();
    const xcb_window_t id = currentId(m_window);
    if (id == XCB_WINDOW_NONE)
        return;
    // A new native window or size voids both outlines and the frames found, so everything is read
    // and sent again. A resize alone keeps the event mask already known.
    if (id != m_windowId || frame.width() != m_width || frame.height() != m_height) {
        if (id != m_windowId) {
            // Qt's event mask, to put back after each quiet bounding shape: one reply per
            // native window, never per frame.
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
            m_requests.setWindow(id, attributes ? attributes->your_event_mask : 0,
                                 static_cast<bool>(attributes));
        }
        m_windowId = id;
        m_width = frame.width();
        m_height = frame.height();
        m_exact.reset(m_height);
        m_memory.reset(m_height);
        m_whole = true;
        m_frames.find(m_windowId);
    }
    // Gathered over all the rows of one update; once set, finishUpdate does not send the bounding
    // shape quietly.
    m_joined = false;
    bool boundingChanged = false;
    bool inputChanged = false;
    // Copied before m_whole is cleared below, because finishUpdate still has to know that this was
    // a whole update.
    const bool whole = m_whole;
    if (m_whole) {
        for (int y = 0; y < m_height; ++y)
            m_exact.readRow(frame, y, m_joined);
        m_whole = false;
        m_memory.restart();
        boundingChanged = true;
    } else {
        // Parts side by side share rows: each row is read once.
        m_rowMarks.assign(std::size_t(m_height), 0);
        // Parts on rows 2 to 5 and 4 to 8 mark rows 2 to 8. A part outside the frame intersects to
        // an empty rectangle, whose bottom is above its top, and marks nothing.
        for (const QRect& part : changed) {
            const QRect rows = part & frame.rect();
            for (int y = rows.top(); y <= rows.bottom(); ++y)
                m_rowMarks[std::size_t(y)] = 1;
        }
        for (int y = 0; y < m_height; ++y) {
            if (!m_rowMarks[std::size_t(y)] || !m_exact.readRow(frame, y, m_joined))
                continue;
            boundingChanged = true;
            inputChanged |= noteChangedRow(y);
        }
    }
    finishUpdate(boundingChanged, inputChanged, whole);
}

WindowShape::PartsOutline WindowShape::outlineOf(std::span<const QRect> parts) const {
    return m_exact.partsOutline(parts, m_width);
}

bool WindowShape::updateWithin(const QImage& frame, std::span<const QRect> changed) {
    if (m_whole || frame.width() != m_width || frame.height() != m_height)
        return false;
    ShapeOutline read;
    read.reset(m_height);
    bool joined = false;
    for (const QRect& part : changed) {
        const QRect rows = part & frame.rect();
        // A part reaching outside the frame is refused while only the local outline has been
        // filled, so the kept one is unchanged.
        if (rows != part)
            return false;
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            read.readRow(frame, y, joined);
    }
    return updateParts(read.partsOutline(changed, m_width), false);
}

// All checks come before the first splice, so false means that neither outline nor shapes changed.
// With boundWindow the widget is not asked for its id here, nor for its exposure in finishUpdate.
bool WindowShape::updateParts(const PartsOutline& outline, bool boundWindow) {
    xcb_connection_t* c = connection();
    if (!c || m_whole || !outline.complete)
        return false;
    const xcb_window_t id = boundWindow ? m_windowId : currentId(m_window);
    if (id == XCB_WINDOW_NONE || id != m_windowId)
        return false;
    // QRect edges are inclusive: at a width of 100, a right edge of 99 passes and 100 is refused.
    for (const QRect& part : outline.parts)
        if (part.bottom() >= m_height || part.right() >= m_width)
            return false;
    m_joined = false;
    bool boundingChanged = false;
    bool inputChanged = false;
    // Runs lie end to end in the order of parts and rows, with one count per row: counts 2, 0, 1
    // take runs 0 and 1, none, then run 2.
    const Run* runs = outline.runs.data();
    const std::uint8_t* counts = outline.counts.data();
    for (const QRect& part : outline.parts) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const int count = *counts++;
            if (m_exact.spliceRow(y, part.left(), part.right(), runs, count, m_joined)) {
                boundingChanged = true;
                inputChanged |= noteChangedRow(y);
            }
            // Advances for unchanged rows too, or every later row would take the wrong runs.
            runs += count;
        }
    }
    finishUpdate(boundingChanged, inputChanged, false, boundWindow);
    return true;
}

void WindowShape::finishUpdate(bool boundingChanged, bool inputChanged, bool whole,
                               bool boundWindow) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // The memory can ask for an input shape by itself, so one may go out though no row changed.
    inputChanged |= m_memory.settle(m_exact, now);
    if (inputChanged || whole)
        sendInput();
    // Quiet only while the window is on screen, where the caller's send follows.
    const QWindow* handle = boundWindow || !m_window ? nullptr : m_window->windowHandle();
    const bool exposed = boundWindow || (handle && handle->isExposed());
    // While composited the window has no bounding shape, so changed rows send nothing; only a
    // whole update does, to clear the shape.
    if (boundingChanged && !m_compositor.composited())
        sendBounding(exposed && !whole && !m_joined);
    else if (whole)
        sendBounding(false);
}

bool WindowShape::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 149 becomes 21, a ReparentNotify.
    const std::uint8_t type = event->response_type & 0x7F;
    std::unique_lock<std::recursive_mutex> guard;
    // Only the two kinds of event handled below take the lock; all others pass without waiting for
    // it.
    if (m_lock && (type == XCB_REPARENT_NOTIFY || m_compositor.isSelectionChange(type, message)))
        guard = std::unique_lock(*m_lock);
    if (type == XCB_REPARENT_NOTIFY) {
        // A window manager took the window into its frame (or gave it back): the
        // frames' shapes are set anew. Not consumed: Qt follows it as well.
        const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(message);
        if (m_windowId != XCB_WINDOW_NONE && reparent->window == m_windowId && m_height > 0 &&
            currentId(m_window) == m_windowId) {
            // The frames are looked up first because both shapes are sent to them as well.
            m_frames.find(m_windowId);
            sendInput();
            if (!m_compositor.composited())
                sendBounding(false);
            xcb_flush(connection());
        }
        return false;
    }
    if (!m_compositor.isSelectionChange(type, message))
        return false;
    // Not consumed: Qt follows the compositor through the same selection.
    const bool changed = m_compositor.read();
    if (m_windowId != XCB_WINDOW_NONE && currentId(m_window) == m_windowId && m_height > 0) {
        // m_whole is set before the callback, so an update made from inside it already reads every
        // row.
        if (changed && m_compositorChanged) {
            // The whole frame goes again in the other rendition, with its shape.
            m_whole = true;
            m_compositorChanged();
        } else {
            sendBounding(false);
            xcb_flush(connection());
        }
    }
    return false;
}

} // namespace furrowkin::x11
