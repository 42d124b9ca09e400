#pragma once

#include <cstdint>
#include <vector>

namespace furrowkin::x11 {

/// The windows a reparenting window manager put around a window: its frames, up to the
/// root, and the manager's mapped windows behind the window inside them (openbox's
/// backdrop). Found again after each reparent.
class FrameDiscovery final {
public:
    struct Frame {
        std::uint32_t window;
        int x, y; ///< the window's position inside it
    };

    /// Walks up from the window; forgets what was found before.
    void find(std::uint32_t window);

    const std::vector<Frame>& frames() const { return m_frames; }
    const std::vector<std::uint32_t>& behind() const { return m_behind; }
    /// Whether the windows behind have been given an empty bounding shape.
    bool behindHidden() const { return m_behindHidden; }
    void setBehindHidden(bool hidden) { m_behindHidden = hidden; }

private:
    std::vector<Frame> m_frames;         ///< windows between the window and the root
    std::vector<std::uint32_t> m_behind; ///< the frames' mapped windows below the window
    bool m_behindHidden = false;
};

} // namespace furrowkin::x11
