#pragma once

#include "platform/x11/X11KeptSteps.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace furrowkin::x11 {

/// Kept steps queued on the X server for coming vblanks with the Present extension,
/// where a compositing manager shows the window: a step goes as a PresentPixmap of its
/// pixmap at the step's MSC with the update region of its boxes (one for all of them,
/// or one per box where they lie side by side in the pixmap; made when the step was
/// kept), so that only the boxes are copied, each where it lies in the window. Presents
/// with an update region scrap nothing: all the presents of one MSC are copied in the
/// same server pass, and the compositor sees them together.
///
/// The server has no request that takes back a queued present. One without an update
/// region scraps every present still queued for the window at its MSC, though; a cancel
/// sends such a one for each MSC queued, of a 1x1 pixmap placed outside the window (its
/// own copy is clipped away whole), and waits for the server to have taken them.
///
/// No Present event is selected for the window here: a queued frame wakes nobody.
class PresentQueue final {
public:
    /// Whether the server presents pixmaps at chosen vblanks (Present 1.0) and can
    /// redirect windows to a compositing manager (Composite); worked out once.
    static bool available();

    /// Sends the presents that show the entry's boxes on the window at vblank `msc`;
    /// false, with nothing sent, when the entry's boxes have no update regions.
    bool queue(std::uint32_t window, const KeptSteps::Entry& entry, std::uint64_t msc);
    /// Scraps every present queued and not shown yet, on the window as it is now (the
    /// queue of a window that is gone went with it), and waits one round trip: once it
    /// returns none of them reaches the window.
    void cancel(std::uint32_t window);

    /// The steps queued since the last cancel.
    std::size_t count() const { return m_count; }
    /// The vblanks that have presents queued since the last cancel, in order.
    const std::vector<std::uint64_t>& vblanks() const { return m_mscs; }

    /// Where a scrap's own pixmap lies, up and left of the window's corner.
    static constexpr int scrapOffset = -16;

private:
    std::vector<std::uint64_t> m_mscs; ///< the vblanks with presents queued, as sent
    std::size_t m_count = 0;
    std::uint32_t m_window = 0;
    std::uint32_t m_serial = 0;
};

} // namespace furrowkin::x11
