#pragma once

#include <QRect>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QImage;
class QWidget;

namespace furrowkin {

/// How the pet's pixels are shown. Where a compositing manager blends the window over
/// the desktop, the frame goes as drawn (premultiplied, translucent edges and fades
/// included). Where nothing blends it, the X server would show a translucent pixel in
/// its premultiplied colour, which is darker the more transparent the pixel is, so
/// every pixel is either shown opaque in its own colour or left out of the shape.
enum class Rendition { blended, opaque };

/// A step of an animation from one recurring picture to another, in a rendition: what a
/// presenter keeps a step's changed parts under, to show them again without the frame.
struct FrameStep {
    std::int64_t from = -1, to = -1; ///< the pictures before and after (scene keys)
    Rendition rendition = Rendition::blended;
    friend bool operator==(const FrameStep&, const FrameStep&) = default;
};

/// The hash that keeps steps in a table: FNV-1a over both scene keys and the rendition.
struct FrameStepHash {
    std::size_t operator()(const FrameStep& step) const noexcept {
        const auto mix = [](std::uint64_t h, std::uint64_t v) {
            return (h ^ v) * 0x100000001b3ULL;
        };
        std::uint64_t h = 0xcbf29ce484222325ULL;
        h = mix(h, std::uint64_t(step.from));
        h = mix(h, std::uint64_t(step.to));
        h = mix(h, step.rendition == Rendition::opaque ? 1 : 0);
        return std::size_t(h);
    }
};

/// What puts a window's frames on the screen past Qt's backing store: the frame is an
/// image of the window's size in device pixels (premultiplied ARGB, in the rendition
/// the presenter asks for), and a redraw hands over the parts of it that changed. The
/// desktop backend makes it (Desktop::presenterFor); where it has none (offscreen,
/// Wayland without XWayland, other systems) the view asks Qt to repaint instead.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;

    /// The rendition the desktop needs now.
    virtual Rendition rendition() = 0;
    /// Whether the display shows nothing now (screen saver, powered down): nothing is
    /// to be drawn or sent.
    virtual bool blanked() = 0;
    /// Sends the changed parts (device pixels) of the frame, and the window's shapes
    /// where they follow the frame, so that the screen shows all of it at once. False
    /// when the window cannot show it now (not mapped); its next exposure shows it.
    virtual bool present(const QImage& frame, std::span<const QRect> parts) = 0;
    /// The native window is about to be mapped: its shapes go on it first.
    virtual void windowShown(const QImage& frame) = 0;
    /// A new scene: the window's outline is taken afresh from the next frame.
    virtual void restartOutline() = 0;

    /// Called when the rendition changed (a compositing manager started or stopped):
    /// the whole frame is to be drawn and presented again.
    void setRenditionChanged(std::function<void()> changed) {
        m_renditionChanged = std::move(changed);
    }
    /// Called when the display shows again after it was blanked.
    void setShownAgain(std::function<void()> shown) { m_shownAgain = std::move(shown); }
    /// Called when the display stops showing anything (the screen saver starts): what is
    /// queued is to be dropped at once.
    void setBlankedNow(std::function<void()> blanked) { m_blankedNow = std::move(blanked); }

    /// Keeps the parts (device pixels) of the frame presented last as `step`, when that
    /// presentation reached the window with exactly these parts or fewer; false when
    /// nothing was kept. The kept pixels and outline stay with the presenter until the
    /// scene, the rendition or the window changes.
    virtual bool keepStep(const FrameStep& step, const QImage& frame,
                          std::span<const QRect> parts) {
        (void)step, (void)frame, (void)parts;
        return false;
    }
    /// Shows a kept step, whose picture before is the one on screen, without the frame:
    /// false when it is not kept or cannot be shown now (then nothing was sent).
    virtual bool showStep(const FrameStep& step) {
        (void)step;
        return false;
    }
    /// The bytes and the count of the kept steps' pixels.
    virtual std::size_t keptStepBytes() const { return 0; }
    virtual std::size_t keptStepCount() const { return 0; }

    // --- steps queued ahead ---------------------------------------------------------

    /// The display's refresh as the presenter last saw it: the counter of one vblank
    /// (its MSC), that vblank's time on the monotonic clock, and the time between two.
    struct VblankClock {
        std::uint64_t msc = 0;
        std::int64_t microseconds = 0; ///< CLOCK_MONOTONIC, of vblank `msc`
        std::int64_t intervalMicroseconds = 16'667;
    };
    /// Whether kept steps can be queued for coming vblanks now (on X11: presented by
    /// the server where a compositing manager shows the window, else shown by a thread
    /// of the presenter's own, each with its shape).
    virtual bool queueAvailable() { return false; }
    /// A vblank of the display the window is on, read now (from the server, one round
    /// trip, or counted on the monotonic clock), and the refresh interval; none when
    /// it cannot be told.
    virtual std::optional<VblankClock> vblankClock() { return std::nullopt; }
    /// Queues a kept step to be shown at vblank `msc`, after every step queued before
    /// it; steps go in the order they follow each other, at non-decreasing MSCs. False,
    /// with nothing queued, when the step is not kept or cannot be queued now.
    virtual bool queueStep(const FrameStep& step, std::uint64_t msc) {
        (void)step, (void)msc;
        return false;
    }
    /// Drops every queued step not shown yet: once it returns, none of them is shown,
    /// and the window shows one of the pictures queued (or the one before them).
    virtual void cancelQueue() {}
    /// How many steps were queued since the queue was last cancelled, shown or not.
    virtual std::size_t queuedStepCount() const { return 0; }

    /// How many times the input and the bounding shape were sent.
    virtual std::uint64_t inputShapeUpdates() const { return 0; }
    virtual std::uint64_t boundingShapeUpdates() const { return 0; }

protected:
    std::function<void()> m_renditionChanged;
    std::function<void()> m_shownAgain;
    std::function<void()> m_blankedNow;
};

} // namespace furrowkin
