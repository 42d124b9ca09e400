#pragma once

#include "platform/FramePresenter.h"
#include "platform/x11/X11WindowShape.h"

#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

class QImage;

namespace furrowkin::x11 {

class PixelPush;

/// The recurring steps of the pet's animation kept on the X server: each one's changed
/// boxes uploaded once into a pixmap of the window's depth, with the drawn pixels of its
/// parts as outline runs, so that showing the step again is one CopyArea per box and a
/// shape request only when the outline changes; none of its pixels goes over the
/// connection or is read on the client again.
///
/// A step's pixmap holds its boxes as they lie in the window, in the box around them,
/// unless laying them side by side takes less memory: whichever is the smaller. A step
/// that is queued ahead (blended, presentable) always takes the box around them, so
/// that one present shows all of it at once. The farm's loop under a compositor (28
/// steps of about eight boxes each) takes 1.30 MB of pixmaps as boxes around, in 28
/// presents.
///
/// The pixmaps are all of one frame size and rendition: a frame of another size clears
/// them, and so does the presenter at a new scene, a new rendition or a new native
/// window. Their pixels stay within budgetBytes; past it the store starts again empty.
class KeptSteps {
public:
    /// The most bytes of pixmaps kept on the X server.
    static constexpr std::size_t budgetBytes = 2 * 1024 * 1024;

    struct Entry {
        std::vector<QRect> parts;    ///< the boxes the step changes (device pixels)
        std::vector<QPoint> sources; ///< each box's corner in the pixmap
        std::uint32_t pixmap = 0;    ///< none for a step that changes nothing
        std::size_t pixmapBytes = 0;
        WindowShape::PartsOutline outline; ///< the drawn pixels inside the boxes
        /// What presents the step at a coming vblank: one pixmap region (XFixes) of its
        /// boxes, with the window position the pixmap's corner goes to; made for steps
        /// of the blended rendition only.
        struct Present {
            std::uint32_t region = 0;
            QPoint offset;
        };
        std::vector<Present> presents;
    };

    explicit KeptSteps(PixelPush& push) : m_push(push) {}
    ~KeptSteps() { clear(); }
    KeptSteps(const KeptSteps&) = delete;
    KeptSteps& operator=(const KeptSteps&) = delete;

    const Entry* find(const FrameStep& step) const;
    /// Uploads the parts of the frame (a frame the window shows) as `step`, with their
    /// outline; false when nothing was kept (outside the frame, no window, too large).
    bool keep(const FrameStep& step, const QImage& frame, std::span<const QRect> parts,
              WindowShape::PartsOutline outline);
    /// Copies an entry's boxes to the window; false when the window cannot take them.
    /// With `boundWindow` they go to the window last taken up, and nothing is asked of
    /// the widget (PixelPush::copyToBoundWindow).
    bool show(const Entry& entry, bool boundWindow = false);
    /// Frees every pixmap.
    void clear();
    /// Called before the pixmaps are freed, so that nothing queued still shows them.
    void setBeforeClear(std::function<void()> before) { m_beforeClear = std::move(before); }
    /// Whether steps of the blended rendition get their boxes' update regions.
    void setPresentable(bool presentable) { m_presentable = presentable; }

    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_entries.size(); }

private:
    void erase(const FrameStep& step);
    /// Frees the server's resources of an entry.
    static void release(const Entry& entry);
    /// Makes the update regions that present an entry's boxes.
    static void makePresents(Entry& entry);

    PixelPush& m_push;
    std::unordered_map<FrameStep, Entry, FrameStepHash> m_entries;
    std::size_t m_bytes = 0;
    QSize m_frameSize;
    std::uint32_t m_window = 0; ///< the native window the pixmaps were made for
    bool m_presentable = false;
    std::function<void()> m_beforeClear;
};

} // namespace furrowkin::x11
