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
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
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
    m_scratch.reserve(64 * 1024);
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

PixelPush::~PixelPush() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    releaseWindow();
    releaseSegments();
}

void PixelPush::releaseWindow() {
    xcb_connection_t* c = connection();
    if (c && m_gc != 0)
        xcb_free_gc(c, m_gc);
    m_gc = 0;
    m_windowId = XCB_WINDOW_NONE;
    m_windowUsable = false;
}

bool PixelPush::prepareWindow() {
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
    const QWindow* handle = m_window->windowHandle();
    return m_windowUsable && handle && handle->isExposed();
}

void PixelPush::putImage(const QRect& wanted) {
    xcb_connection_t* c = connection();
    const QRect rect = wanted & m_frame->rect();
    if (rect.isEmpty())
        return;
    const int stride = int(m_frame->bytesPerLine());
    const int rowBytes = rect.width() * 4;
    // A request holds at most the server's maximum length (in four-byte units; xcb asks
    // for it once per connection); taller parts go in bands of rows.
    const std::size_t maximum = std::size_t(xcb_get_maximum_request_length(c)) * 4;
    const int rowsPerRequest =
        std::max(1, int((std::min<std::size_t>(maximum, 256 * 1024) - 64) / std::size_t(rowBytes)));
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
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_windowId, m_gc, std::uint16_t(rect.width()),
                      std::uint16_t(rows), std::int16_t(rect.left()), std::int16_t(top), 0, 32,
                      std::uint32_t(bytes), data);
    }
}

bool PixelPush::attachSegments(std::size_t size) {
    if (m_sharedTried)
        return m_sharedUsable && m_segments[0].size >= size;
    m_sharedTried = true;
    xcb_connection_t* c = connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!version)
        return false;
    m_completionEvent = std::uint8_t(extension->first_event + XCB_SHM_COMPLETION);
    for (Segment& segment : m_segments) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            releaseSegments();
            return false;
        }
        void* data = shmat(id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            releaseSegments();
            return false;
        }
        segment.id = xcb_generate_id(c);
        // The one checked request of the pet's life: the segment must be attached by
        // the server before it is marked for removal, and a server on another machine
        // refuses it.
        Reply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_shm_attach_checked(c, segment.id, std::uint32_t(id), 1)));
        shmctl(id, IPC_RMID, nullptr);
        segment.data = static_cast<unsigned char*>(data);
        segment.size = size;
        if (error) {
            segment.id = 0;
            releaseSegments();
            return false;
        }
    }
    m_sharedUsable = true;
    return true;
}

void PixelPush::releaseSegments() {
    xcb_connection_t* c = connection();
    for (Segment& segment : m_segments) {
        if (c && segment.id != 0)
            xcb_shm_detach(c, segment.id);
        if (segment.data)
            shmdt(segment.data);
        segment = Segment();
    }
    if (c)
        xcb_flush(c);
    m_sharedUsable = false;
}

bool PixelPush::putShared(std::span<const QRect> rects) {
    const std::size_t size = std::size_t(m_frame->sizeInBytes());
    if (!attachSegments(size))
        return false;
    Segment* segment = &m_segments[m_nextSegment];
    if (segment->busy) {
        m_nextSegment ^= 1;
        segment = &m_segments[m_nextSegment];
    }
    if (segment->busy) {
        // Both are still being read: never wait for the server, send the plain way.
        ++m_busyFallbacks;
        return false;
    }
    xcb_connection_t* c = connection();
    const int stride = int(m_frame->bytesPerLine());
    const uchar* bits = m_frame->constBits();
    const QRect frame = m_frame->rect();
    std::size_t last = rects.size();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (!(rects[i] & frame).isEmpty())
            last = i;
    }
    if (last == rects.size())
        return true;
    for (std::size_t i = 0; i <= last; ++i) {
        const QRect rect = rects[i] & frame;
        if (rect.isEmpty())
            continue;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const std::ptrdiff_t offset = std::ptrdiff_t(y) * stride + rect.left() * 4;
            std::memcpy(segment->data + offset, bits + offset, std::size_t(rect.width()) * 4);
        }
        // The server reports the last send of the frame done; it handles requests in
        // order, so the earlier ones are done too.
        xcb_shm_put_image(
            c, m_windowId, m_gc, std::uint16_t(frame.width()), std::uint16_t(frame.height()),
            std::uint16_t(rect.left()), std::uint16_t(rect.top()), std::uint16_t(rect.width()),
            std::uint16_t(rect.height()), std::int16_t(rect.left()), std::int16_t(rect.top()), 32,
            XCB_IMAGE_FORMAT_Z_PIXMAP, i == last ? 1 : 0, segment->id, 0);
    }
    segment->busy = true;
    m_nextSegment ^= 1;
    ++m_sharedSends;
    return true;
}

bool PixelPush::push(std::span<const QRect> rects) {
    if (rects.empty() || !prepareWindow())
        return false;
    std::int64_t area = 0;
    for (const QRect& r : rects)
        area += std::int64_t(r.width()) * r.height();
    if (area < sharedMemoryThreshold || !putShared(rects)) {
        for (const QRect& r : rects)
            putImage(r);
    }
    xcb_flush(connection());
    return true;
}

bool PixelPush::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7F;
    if (m_completionEvent != 0 && type == m_completionEvent) {
        const auto* done = static_cast<const xcb_shm_completion_event_t*>(message);
        for (Segment& segment : m_segments) {
            if (segment.id != 0 && done->shmseg == segment.id) {
                segment.busy = false;
                return true;
            }
        }
        return false;
    }
    if (type == XCB_EXPOSE) {
        const auto* expose = static_cast<const xcb_expose_event_t*>(message);
        if (m_windowId == XCB_WINDOW_NONE || expose->window != m_windowId || !m_windowUsable)
            return false;
        // The first exposure after a map goes to Qt, which then knows the window is on
        // screen and paints it once; later ones (a window moved away, the shape grown)
        // are answered from the frame at once.
        const QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
        if (!handle || !handle->isExposed() || !m_frame || currentId(m_window) != m_windowId)
            return false;
        putImage(QRect(expose->x, expose->y, expose->width, expose->height));
        xcb_flush(connection());
        return true;
    }
    return false;
}

} // namespace furrowkin::x11
