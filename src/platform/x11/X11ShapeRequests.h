#pragma once

#include "platform/x11/X11FrameDiscovery.h"
#include "platform/x11/X11ShapeOutline.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace furrowkin::x11 {

/// Sends a window's input and bounding shapes, from outlines, to the window and to the
/// frames a window manager put around it; counts what it sent.
class ShapeRequests final {
public:
    /// The window the shapes go to, and the events Qt selected on it (`known` false
    /// when they could not be read: no bounding shape is then sent quietly).
    void setWindow(std::uint32_t window, std::uint32_t eventMask, bool known) {
        m_window = window;
        m_eventMask = eventMask;
        m_eventMaskKnown = known;
    }

    void sendInput(const ShapeOutline& envelope, const FrameDiscovery& frames);
    /// Sends the bounding shape: none while `composited`, else the exact outline; `quiet`
    /// keeps the X server from reporting the parts it adds as exposures (the caller
    /// sends those parts itself).
    void sendBounding(const ShapeOutline& exact, FrameDiscovery& frames, bool composited,
                      bool quiet);

    /// Called right before a bounding shape is sent.
    void setBeforeBounding(std::function<void()> before) { m_beforeBounding = std::move(before); }
    std::uint64_t inputUpdates() const { return m_inputUpdates; }
    std::uint64_t boundingUpdates() const { return m_boundingUpdates; }

private:
    /// The rectangles of an outline, rows of equal runs joined into bands.
    void buildRects(const ShapeOutline& outline);

    std::uint32_t m_window = 0;
    std::uint32_t m_eventMask = 0;
    bool m_eventMaskKnown = false;
    std::vector<std::uint8_t> m_rects; ///< xcb_rectangle_t list, built for sending
    std::uint64_t m_inputUpdates = 0;
    std::uint64_t m_boundingUpdates = 0;
    std::function<void()> m_beforeBounding;
};

} // namespace furrowkin::x11
