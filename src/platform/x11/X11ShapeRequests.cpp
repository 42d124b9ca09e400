#include "platform/x11/X11ShapeRequests.h"

#include "platform/x11/XcbSupport.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace furrowkin::x11 {

void ShapeRequests::buildRects(const ShapeOutline& outline) {
    // Rows with the same runs as the row above widen its rectangles downward.
    m_rects.clear();
    const auto rect = [this](std::size_t index) {
        return reinterpret_cast<xcb_rectangle_t*>(m_rects.data()) + index;
    };
    std::size_t bandStart = 0, bandCount = 0;
    int previous = -1;
    for (int y = 0; y < outline.rows(); ++y) {
        if (previous >= 0 && outline.sameRow(outline, y, previous)) {
            for (std::size_t i = 0; i < bandCount; ++i)
                ++rect(bandStart + i)->height;
            continue;
        }
        const ShapeRun* runs = outline.row(y);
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

void ShapeRequests::sendInput(const ShapeOutline& envelope, const FrameDiscovery& frames) {
    xcb_connection_t* c = connection();
    buildRects(envelope);
    const auto count = std::uint32_t(m_rects.size() / sizeof(xcb_rectangle_t));
    const auto* list = reinterpret_cast<const xcb_rectangle_t*>(m_rects.data());
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED,
                         m_window, 0, 0, count, list);
    for (const FrameDiscovery::Frame& frame : frames.frames())
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED,
                             frame.window, std::int16_t(frame.x), std::int16_t(frame.y), count,
                             list);
    ++m_inputUpdates;
}

void ShapeRequests::sendBounding(const ShapeOutline& exact, FrameDiscovery& frames, bool composited,
                                 bool quiet) {
    if (m_beforeBounding)
        m_beforeBounding();
    xcb_connection_t* c = connection();
    if (composited) {
        // The compositor blends the transparent pixels: the window stays unshaped.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, m_window, 0, 0, XCB_PIXMAP_NONE);
        for (const FrameDiscovery::Frame& frame : frames.frames())
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, frame.window, 0, 0,
                           XCB_PIXMAP_NONE);
        if (frames.behindHidden()) {
            for (const std::uint32_t window : frames.behind())
                xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0,
                               XCB_PIXMAP_NONE);
            frames.setBehindHidden(false);
        }
        ++m_boundingUpdates;
        return;
    }
    buildRects(exact);
    const auto count = std::uint32_t(m_rects.size() / sizeof(xcb_rectangle_t));
    const auto* list = reinterpret_cast<const xcb_rectangle_t*>(m_rects.data());
    // A grown shape makes the server report the added parts as exposed, and the program
    // would wake to send them again right after sending them. Exposures are not selected
    // for the one request; the other events stay selected throughout.
    quiet = quiet && m_eventMaskKnown && (m_eventMask & XCB_EVENT_MASK_EXPOSURE);
    if (quiet) {
        const std::uint32_t without[] = {m_eventMask & ~std::uint32_t(XCB_EVENT_MASK_EXPOSURE)};
        xcb_change_window_attributes(c, m_window, XCB_CW_EVENT_MASK, without);
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                         m_window, 0, 0, count, list);
    // A window manager copies the shape to its frame only once it has heard of the
    // change: until then the frame would show its own black background where the pet
    // just shrank. The frames take the same shape in the same moment. Some managers
    // copy it in two steps through a window of their own, and so may give the frame the
    // shape before the last for a moment, or set a background again (a focus change):
    // with no background, the frame then shows what was there, the pet's frame before,
    // rather than black.
    const std::uint32_t noBackground[] = {XCB_BACK_PIXMAP_NONE};
    for (const FrameDiscovery::Frame& frame : frames.frames()) {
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
    if (!frames.behindHidden()) {
        for (const std::uint32_t window : frames.behind())
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
        frames.setBehindHidden(true);
    }
    if (quiet) {
        const std::uint32_t with[] = {m_eventMask};
        xcb_change_window_attributes(c, m_window, XCB_CW_EVENT_MASK, with);
    }
    ++m_boundingUpdates;
}

} // namespace furrowkin::x11
