#include "platform/x11/X11PixelPush.h"

#include "platform/x11/XcbSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace furrowkin::x11 {
namespace {

bool hasArgbVisual(const xcb_setup_t* setup) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != 32)
                continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

bool PixelPush::available() {
    static const bool usable = [] {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        xcb_connection_t* c = connection();
        if (!c || xcb_connection_has_error(c))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(c);
        // Our pixels are 32-bit words in the machine's order (little endian here).
        return setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST && hasArgbVisual(setup);
    }();
    return usable;
}

PixelPush::PixelPush(QWidget* window) : m_window(window) {
    m_scratch.reserve(bandBytes);
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

PixelPush::~PixelPush() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    releaseWindow();
}

void PixelPush::releaseWindow() {
    xcb_connection_t* c = connection();
    if (c && m_gc != 0)
        xcb_free_gc(c, m_gc);
    m_gc = 0;
    m_windowId = XCB_WINDOW_NONE;
    m_windowUsable = false;
    m_background = false;
}

bool PixelPush::bindWindow() {
    xcb_connection_t* c = connection();
    if (!c || !m_window || !m_frame || m_frame->isNull())
        return false;
    const xcb_window_t id = currentId(m_window);
    if (id == XCB_WINDOW_NONE)
        return false;
    if (id != m_windowId) {
        // A new native window: learn its depth once (one reply per window, never per
        // frame) and make a graphics context for it.
        releaseWindow();
        m_windowId = id;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        if (geometry && geometry->depth == 32) {
            m_gc = xcb_generate_id(c);
            const std::uint32_t values[] = {0};
            xcb_create_gc(c, m_gc, id, XCB_GC_GRAPHICS_EXPOSURES, values);
            m_windowUsable = true;
        }
    }
    return m_windowUsable;
}

bool PixelPush::prepareWindow() {
    if (!bindWindow())
        return false;
    const QWindow* handle = m_window->windowHandle();
    return handle && handle->isExposed();
}

int PixelPush::rowsPerRequest(const QRect& rect) {
    const int stride = int(m_frame->bytesPerLine());
    const int rowBytes = rect.width() * 4;
    // A part whose rows are not packed in the image goes in bands of rows copied
    // together, of at most bandBytes (a scratch buffer that size stays allocated); a
    // request holds at most the server's maximum length (in four-byte units; xcb asks
    // for it once per connection).
    const std::size_t maximum = std::size_t(xcb_get_maximum_request_length(connection())) * 4;
    const std::size_t limit = rowBytes == stride ? std::min<std::size_t>(maximum, 256 * 1024) - 64
                                                 : std::min<std::size_t>(maximum - 64, bandBytes);
    return std::max(1, int(limit / std::size_t(rowBytes)));
}

void PixelPush::putImage(const QRect& wanted, std::uint32_t drawable, QPoint shift) {
    xcb_connection_t* c = connection();
    const QRect rect = wanted & m_frame->rect();
    if (rect.isEmpty())
        return;
    const int stride = int(m_frame->bytesPerLine());
    const int rowBytes = rect.width() * 4;
    const int rowsPerRequest = this->rowsPerRequest(rect);
    const uchar* bits = m_frame->constBits();
    for (int top = rect.top(); top <= rect.bottom(); top += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, rect.bottom() + 1 - top);
        const uchar* first = bits + std::ptrdiff_t(top) * stride + rect.left() * 4;
        const std::size_t bytes = std::size_t(rows) * std::size_t(rowBytes);
        const uchar* data = first;
        if (rowBytes != stride) {
            // The request takes the rows packed; the image's rows are a stride apart.
            m_scratch.resize(bytes);
            for (int r = 0; r < rows; ++r)
                std::memcpy(m_scratch.data() + std::size_t(r) * std::size_t(rowBytes),
                            first + std::ptrdiff_t(r) * stride, std::size_t(rowBytes));
            data = m_scratch.data();
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, m_gc, std::uint16_t(rect.width()),
                      std::uint16_t(rows), std::int16_t(rect.left() - shift.x()),
                      std::int16_t(top - shift.y()), 0, 32, std::uint32_t(bytes), data);
    }
}

void PixelPush::backgroundUntilExposed() {
    if (!bindWindow())
        return;
    // The server paints a window's background itself the moment the window shows,
    // before any client could answer the exposure; with none (Qt's choice) a window
    // manager's frame behind it, often black, shows through until the pixels arrive,
    // which on a loaded machine can take long enough to be seen. The frame is the
    // background until the first exposure is answered, then the pixmap is let go.
    xcb_connection_t* c = connection();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, pixmap, m_windowId, std::uint16_t(m_frame->width()),
                      std::uint16_t(m_frame->height()));
    putImage(m_frame->rect(), pixmap);
    const std::uint32_t values[] = {pixmap};
    xcb_change_window_attributes(c, m_windowId, XCB_CW_BACK_PIXMAP, values);
    // The window keeps the pixmap while it is its background.
    xcb_free_pixmap(c, pixmap);
    m_background = true;
}

void PixelPush::dropBackground() {
    if (!m_background || m_windowId == XCB_WINDOW_NONE)
        return;
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE};
    xcb_change_window_attributes(connection(), m_windowId, XCB_CW_BACK_PIXMAP, values);
    m_background = false;
}

QRect PixelPush::bandOf(std::span<const QRect> rects) const {
    // The server's cost is per request far more than per pixel, and whole rows of the
    // image lie packed in memory: the rows from the first part to the last go as one
    // request, with no copy, unless that sends many times the pixels that changed.
    QRect rows;
    std::int64_t changed = 0;
    for (const QRect& r : rects) {
        const QRect inside = r & m_frame->rect();
        rows |= QRect(0, inside.top(), m_frame->width(), inside.height());
        changed += std::int64_t(inside.width()) * inside.height();
    }
    const std::int64_t band = std::int64_t(rows.width()) * rows.height();
    return band <= bandFactor * changed ? rows : QRect();
}

bool PixelPush::push(std::span<const QRect> rects, bool banded) {
    if (rects.empty() || !prepareWindow())
        return false;
    const QRect band = rects.size() == 1 ? rects.front() : banded ? bandOf(rects) : QRect();
    if (!band.isEmpty()) {
        putImage(band);
    } else {
        for (const QRect& r : rects)
            putImage(r);
    }
    return true;
}

std::size_t PixelPush::requestsOf(std::span<const QRect> rects) {
    const auto requestsOfRect = [this](const QRect& wanted) -> std::size_t {
        const QRect rect = wanted & m_frame->rect();
        if (rect.isEmpty())
            return 0;
        const int rows = rowsPerRequest(rect);
        return std::size_t((rect.height() + rows - 1) / rows);
    };
    if (rects.empty() || !m_frame)
        return 0;
    const QRect band = rects.size() == 1 ? rects.front() : bandOf(rects);
    if (!band.isEmpty())
        return requestsOfRect(band);
    std::size_t requests = 0;
    for (const QRect& r : rects)
        requests += requestsOfRect(r);
    return requests;
}

bool PixelPush::copyToWindow(std::uint32_t pixmap, const QRect& from, QPoint to) {
    if (!prepareWindow())
        return false;
    return copyToBoundWindow(pixmap, from, to);
}

bool PixelPush::copyToBoundWindow(std::uint32_t pixmap, const QRect& from, QPoint to) {
    if (!m_windowUsable || m_windowId == XCB_WINDOW_NONE)
        return false;
    xcb_copy_area(connection(), pixmap, m_windowId, m_gc, std::int16_t(from.x()),
                  std::int16_t(from.y()), std::int16_t(to.x()), std::int16_t(to.y()),
                  std::uint16_t(from.width()), std::uint16_t(from.height()));
    return true;
}

bool PixelPush::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_EXPOSE) {
        std::unique_lock<std::recursive_mutex> guard;
        if (m_lock)
            guard = std::unique_lock(*m_lock);
        const auto* expose = static_cast<const xcb_expose_event_t*>(message);
        if (!m_window || !m_frame || expose->window != currentId(m_window) || !bindWindow())
            return false;
        const QWindow* handle = m_window->windowHandle();
        if (!handle || !handle->isExposed()) {
            // The first exposure after a map (the last event of its series): the frame
            // as it is now goes first, whole and with its shapes inside one grab, then
            // on to Qt, which then knows the window is on screen. Its repaint is asked
            // for here so that it paints the same frame rather than flushing the copy
            // it kept from its last paint.
            if (expose->count == 0) {
                ServerGrab together;
                if (m_firstExposure)
                    m_firstExposure();
                putImage(m_frame->rect());
                dropBackground();
            }
            m_window->update();
            return false;
        }
        if (m_frameBehind) {
            // The widget's paint draws the picture of this moment, which the image is
            // not; Qt is not told, as it would flush its own copy of the window first.
            if (expose->count == 0)
                m_window->update();
            return true;
        }
        // Later ones (a window moved away, the shape grown) are answered from the frame
        // at once.
        putImage(QRect(expose->x, expose->y, expose->width, expose->height));
        xcb_flush(connection());
        return true;
    }
    return false;
}

} // namespace furrowkin::x11
