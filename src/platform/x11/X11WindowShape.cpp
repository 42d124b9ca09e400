#include "platform/x11/X11WindowShape.h"

#include "platform/x11/XcbSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace furrowkin::x11 {
namespace {

/// The screen number of the display name (":0.1" is screen 1), 0 when it names none.
int screenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return 0;
    const std::string name(display);
    const auto colon = name.rfind(':');
    const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
    if (dot == std::string::npos)
        return 0;
    return std::atoi(name.c_str() + dot + 1);
}

} // namespace

bool WindowShape::available() {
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

WindowShape::WindowShape(QWidget* window) : m_window(window) {
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

WindowShape::~WindowShape() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void WindowShape::watchCompositor() {
    if (m_watching)
        return;
    m_watching = true;
    xcb_connection_t* c = connection();
    const int number = screenNumber();
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    m_root = screens.data->root;
    const std::string name = "_NET_WM_CM_S" + std::to_string(number);
    m_selection = atom(c, name);
    if (m_selection == XCB_ATOM_NONE)
        return;
    m_selectionEvent = std::uint8_t(xcb_get_extension_data(c, &xcb_xfixes_id)->first_event +
                                    XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(c, m_root, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    readCompositor();
}

bool WindowShape::composited() {
    if (connection())
        watchCompositor();
    return m_composited;
}

bool WindowShape::readCompositor() {
    xcb_connection_t* c = connection();
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    const bool composited = owner && owner->owner != XCB_WINDOW_NONE;
    const bool changed = composited != m_composited;
    m_composited = composited;
    return changed;
}

void WindowShape::Outline::reset(int rows) {
    runs.assign(std::size_t(rows) * runsPerRow, Run{0, 0});
    count.assign(std::size_t(rows), 0);
}

bool WindowShape::Outline::sameRow(const Outline& other, int y, int otherY) const {
    const int n = count[std::size_t(y)];
    return n == other.count[std::size_t(otherY)] &&
           std::equal(row(y), row(y) + n, other.row(otherY));
}

void WindowShape::Outline::copyRow(const Outline& other, int y) {
    const int n = other.count[std::size_t(y)];
    std::copy(other.row(y), other.row(y) + n, row(y));
    count[std::size_t(y)] = std::uint8_t(n);
}

bool WindowShape::Outline::uniteRow(const Outline& other, int y) {
    if (coversRow(other, y))
        return false;
    // Both lists are sorted and hold no overlapping runs: merge them by start, joining
    // runs that overlap or touch, and the last ones beyond the row's room.
    const Run* a = row(y);
    const Run* b = other.row(y);
    const int na = count[std::size_t(y)], nb = other.count[std::size_t(y)];
    Run merged[runsPerRow];
    int n = 0, i = 0, j = 0;
    while (i < na || j < nb) {
        const Run next = (j == nb || (i < na && a[i].x <= b[j].x)) ? a[i++] : b[j++];
        const int end = next.x + next.width;
        if (n > 0 && (next.x <= merged[n - 1].x + merged[n - 1].width || n == runsPerRow)) {
            Run& last = merged[n - 1];
            last.width = std::int16_t(std::max(int(last.x + last.width), end) - last.x);
        } else {
            merged[n++] = next;
        }
    }
    std::copy(merged, merged + n, row(y));
    count[std::size_t(y)] = std::uint8_t(n);
    return true;
}

bool WindowShape::Outline::coversRow(const Outline& other, int y) const {
    const Run* mine = row(y);
    const int n = count[std::size_t(y)];
    int i = 0;
    for (const Run* r = other.row(y); r != other.row(y) + other.count[std::size_t(y)]; ++r) {
        while (i < n && mine[i].x + mine[i].width <= r->x)
            ++i;
        if (i == n || mine[i].x > r->x || mine[i].x + mine[i].width < r->x + r->width)
            return false;
    }
    return true;
}

bool WindowShape::readRow(const QImage& frame, int y) {
    const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    Run fresh[runsPerRow];
    int count = 0;
    int x = 0;
    while (x < m_width) {
        // Transparent stretches are long: four pixels at a time.
        while (x + 4 <= m_width && ((line[x] | line[x + 1] | line[x + 2] | line[x + 3]) >> 24) == 0)
            x += 4;
        while (x < m_width && qAlpha(line[x]) == 0)
            ++x;
        if (x == m_width)
            break;
        const int start = x;
        while (x < m_width && qAlpha(line[x]) != 0)
            ++x;
        if (count == runsPerRow) {
            fresh[count - 1].width = std::int16_t(x - fresh[count - 1].x);
            m_joined = true;
        } else {
            fresh[count++] = {std::int16_t(start), std::int16_t(x - start)};
        }
    }
    Run* runs = m_exact.row(y);
    std::uint8_t& kept = m_exact.count[std::size_t(y)];
    if (kept == count && std::equal(fresh, fresh + count, runs))
        return false;
    std::copy(fresh, fresh + count, runs);
    kept = std::uint8_t(count);
    return true;
}

void WindowShape::findFrames() {
    m_frames.clear();
    m_behind.clear();
    m_behindHidden = false;
    xcb_connection_t* c = connection();
    xcb_window_t current = m_windowId;
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
            return;
        const xcb_window_t child = current;
        current = tree->parent;
        Reply<xcb_query_tree_reply_t> siblings(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (siblings) {
            // Children are listed bottom first: those before the window lie behind it.
            const xcb_window_t* list = xcb_query_tree_children(siblings.get());
            const int n = xcb_query_tree_children_length(siblings.get());
            std::vector<xcb_get_window_attributes_cookie_t> asked;
            int behind = 0;
            for (; behind < n && list[behind] != child; ++behind)
                asked.push_back(xcb_get_window_attributes(c, list[behind]));
            for (int i = 0; i < behind; ++i) {
                Reply<xcb_get_window_attributes_reply_t> attributes(
                    xcb_get_window_attributes_reply(c, asked[std::size_t(i)], nullptr));
                if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                    m_behind.push_back(list[i]);
            }
        }
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, m_windowId, current, 0, 0), nullptr));
        if (!at)
            return;
        m_frames.push_back({current, at->dst_x, at->dst_y});
    }
}

void WindowShape::update(const QImage& frame, std::span<const QRect> changed) {
    xcb_connection_t* c = connection();
    if (!c || frame.isNull())
        return;
    watchCompositor();
    const xcb_window_t id = currentId(m_window);
    if (id == XCB_WINDOW_NONE)
        return;
    if (id != m_windowId || frame.width() != m_width || frame.height() != m_height) {
        if (id != m_windowId) {
            // Qt's event mask, to put back after each quiet bounding shape: one reply per
            // native window, never per frame.
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
            m_eventMaskKnown = static_cast<bool>(attributes);
            m_eventMask = attributes ? attributes->your_event_mask : 0;
        }
        m_windowId = id;
        m_width = frame.width();
        m_height = frame.height();
        m_exact.reset(m_height);
        m_envelope.reset(m_height);
        m_recent.reset(m_height);
        m_whole = true;
        findFrames();
    }
    m_joined = false;
    bool boundingChanged = false;
    bool inputChanged = false;
    const bool whole = m_whole;
    if (m_whole) {
        for (int y = 0; y < m_height; ++y)
            readRow(frame, y);
        m_whole = false;
        m_restart = true;
        boundingChanged = true;
    } else {
        // Parts side by side share rows: each row is read once.
        m_rowMarks.assign(std::size_t(m_height), 0);
        for (const QRect& part : changed) {
            const QRect rows = part & frame.rect();
            for (int y = rows.top(); y <= rows.bottom(); ++y)
                m_rowMarks[std::size_t(y)] = 1;
        }
        for (int y = 0; y < m_height; ++y) {
            if (!m_rowMarks[std::size_t(y)] || !readRow(frame, y))
                continue;
            boundingChanged = true;
            inputChanged |= noteChangedRow(y);
        }
    }
    finishUpdate(boundingChanged, inputChanged, whole);
}

bool WindowShape::noteChangedRow(int y) {
    m_recent.uniteRow(m_exact, y);
    return m_envelope.uniteRow(m_exact, y);
}

void WindowShape::finishUpdate(bool boundingChanged, bool inputChanged, bool whole) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (m_restart) {
        // A new outline: the input shape is this frame's drawn pixels alone.
        for (int y = 0; y < m_height; ++y) {
            inputChanged |= !m_envelope.sameRow(m_exact, y);
            m_envelope.copyRow(m_exact, y);
            m_recent.copyRow(m_exact, y);
        }
        m_restart = false;
        m_lastShrink = now;
    } else if (now - m_lastShrink >= m_outlineMemory) {
        // What the frames of the last while drew is all the input shape needs to hold.
        for (int y = 0; y < m_height; ++y) {
            if (!m_envelope.sameRow(m_recent, y)) {
                m_envelope.copyRow(m_recent, y);
                inputChanged = true;
            }
            m_recent.copyRow(m_exact, y);
        }
        m_lastShrink = now;
    }
    if (inputChanged || whole)
        sendInput();
    // Quiet only while the window is on screen, where the caller's send follows.
    const QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    const bool exposed = handle && handle->isExposed();
    if (boundingChanged && !m_composited)
        sendBounding(exposed && !whole && !m_joined);
    else if (whole)
        sendBounding(false);
}

void WindowShape::buildRects(const Outline& outline) {
    // Rows with the same runs as the row above widen its rectangles downward.
    m_rects.clear();
    const auto rect = [this](std::size_t index) {
        return reinterpret_cast<xcb_rectangle_t*>(m_rects.data()) + index;
    };
    std::size_t bandStart = 0, bandCount = 0;
    int previous = -1;
    for (int y = 0; y < m_height; ++y) {
        if (previous >= 0 && outline.sameRow(outline, y, previous)) {
            for (std::size_t i = 0; i < bandCount; ++i)
                ++rect(bandStart + i)->height;
            continue;
        }
        const Run* runs = outline.row(y);
        const int count = outline.count[std::size_t(y)];
        bandStart = m_rects.size() / sizeof(xcb_rectangle_t);
        bandCount = std::size_t(count);
        m_rects.resize(m_rects.size() + bandCount * sizeof(xcb_rectangle_t));
        for (int i = 0; i < count; ++i)
            *rect(bandStart + std::size_t(i)) = {runs[i].x, std::int16_t(y),
                                                 std::uint16_t(runs[i].width), 1};
        previous = y;
    }
}

void WindowShape::sendInput() {
    xcb_connection_t* c = connection();
    buildRects(m_envelope);
    const auto count = std::uint32_t(m_rects.size() / sizeof(xcb_rectangle_t));
    const auto* list = reinterpret_cast<const xcb_rectangle_t*>(m_rects.data());
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED,
                         m_windowId, 0, 0, count, list);
    for (const Frame& frame : m_frames)
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED,
                             frame.window, std::int16_t(frame.x), std::int16_t(frame.y), count,
                             list);
    ++m_inputUpdates;
}

void WindowShape::sendBounding(bool quiet) {
    if (m_beforeBounding)
        m_beforeBounding();
    xcb_connection_t* c = connection();
    if (m_composited) {
        // The compositor blends the transparent pixels: the window stays unshaped.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, m_windowId, 0, 0,
                       XCB_PIXMAP_NONE);
        for (const Frame& frame : m_frames)
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, frame.window, 0, 0,
                           XCB_PIXMAP_NONE);
        if (m_behindHidden) {
            for (const std::uint32_t window : m_behind)
                xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0,
                               XCB_PIXMAP_NONE);
            m_behindHidden = false;
        }
        ++m_boundingUpdates;
        return;
    }
    buildRects(m_exact);
    const auto count = std::uint32_t(m_rects.size() / sizeof(xcb_rectangle_t));
    const auto* list = reinterpret_cast<const xcb_rectangle_t*>(m_rects.data());
    // A grown shape makes the server report the added parts as exposed, and the program
    // would wake to send them again right after sending them. Exposures are not selected
    // for the one request; the other events stay selected throughout.
    quiet = quiet && m_eventMaskKnown && (m_eventMask & XCB_EVENT_MASK_EXPOSURE);
    if (quiet) {
        const std::uint32_t without[] = {m_eventMask & ~std::uint32_t(XCB_EVENT_MASK_EXPOSURE)};
        xcb_change_window_attributes(c, m_windowId, XCB_CW_EVENT_MASK, without);
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                         m_windowId, 0, 0, count, list);
    // A window manager copies the shape to its frame only once it has heard of the
    // change: until then the frame would show its own black background where the pet
    // just shrank. The frames take the same shape in the same moment. Some managers
    // copy it in two steps through a window of their own, and so may give the frame the
    // shape before the last for a moment, or set a background again (a focus change):
    // with no background, the frame then shows what was there, the pet's frame before,
    // rather than black.
    const std::uint32_t noBackground[] = {XCB_BACK_PIXMAP_NONE};
    for (const Frame& frame : m_frames) {
        xcb_change_window_attributes(c, frame.window, XCB_CW_BACK_PIXMAP, noBackground);
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_YX_BANDED, frame.window, std::int16_t(frame.x),
                             std::int16_t(frame.y), count, list);
    }
    // A manager's own windows behind the pet inside its frame (openbox's backdrop, of
    // the screen's depth, with a black or border-coloured background) would show where
    // the frame's shape reaches beyond the pet's: between the pet's shape and the frame's
    // inside this grab, when the manager copies the shape, or once the server, which
    // paints such a window of another depth into the frame only when it next draws,
    // copies the black of a moment it was uncovered over pixels sent since. The pet
    // draws every pixel of its shape itself: those windows get an empty shape.
    if (!m_behindHidden) {
        for (const std::uint32_t window : m_behind)
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
        m_behindHidden = true;
    }
    if (quiet) {
        const std::uint32_t with[] = {m_eventMask};
        xcb_change_window_attributes(c, m_windowId, XCB_CW_EVENT_MASK, with);
    }
    ++m_boundingUpdates;
}

bool WindowShape::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_REPARENT_NOTIFY) {
        // A window manager took the window into its frame (or gave it back): the
        // frames' shapes are set anew. Not consumed: Qt follows it as well.
        const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(message);
        if (m_windowId != XCB_WINDOW_NONE && reparent->window == m_windowId && m_height > 0 &&
            currentId(m_window) == m_windowId) {
            findFrames();
            sendInput();
            if (!m_composited)
                sendBounding(false);
            xcb_flush(connection());
        }
        return false;
    }
    if (m_selectionEvent == 0 || type != m_selectionEvent)
        return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->selection != m_selection)
        return false;
    // Not consumed: Qt follows the compositor through the same selection.
    const bool changed = readCompositor();
    if (m_windowId != XCB_WINDOW_NONE && currentId(m_window) == m_windowId && m_height > 0) {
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
