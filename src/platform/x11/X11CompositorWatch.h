#pragma once

#include <cstdint>

namespace furrowkin::x11 {

/// Follows whether a compositing manager runs on the display's screen: the owner of the
/// selection _NET_WM_CM_S<screen>, watched through XFixes selection events.
class CompositorWatch final {
public:
    /// Selects the selection's events and reads its owner, the first time only.
    void watch();
    /// Whether a compositing manager ran when last read.
    bool composited() const { return m_composited; }
    /// Whether the X event (its type without the sent bit, and the event) is a change of
    /// the watched selection.
    bool isSelectionChange(std::uint8_t type, const void* event) const;
    /// Reads the selection's owner again; true when the state changed.
    bool read();

private:
    bool m_composited = false;
    bool m_watching = false;
    std::uint32_t m_selection = 0; ///< the atom _NET_WM_CM_S<screen>
    std::uint32_t m_root = 0;
    std::uint8_t m_selectionEvent = 0;
};

} // namespace furrowkin::x11
