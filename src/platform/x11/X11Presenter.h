#pragma once

#include "platform/FramePresenter.h"
#include "platform/x11/XcbSupport.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <mutex>
#include <optional>

namespace furrowkin::x11 {

class KeptSteps;
class PixelPush;
class PresentQueue;
class ScreenBlanking;
class StepThread;
class VblankClock;
class WindowShape;

/// Presents frames to a translucent top-level X11 window: the pixels with PutImage
/// over Qt's connection, the input shape (and, without a compositing manager, the
/// bounding shape) on the frame's alpha; nothing while the display is blanked. A frame
/// that changes the bounding shape goes inside one server grab, so that no other client
/// (a screen capture) ever sees the shape without the pixels; with a compositing
/// manager there is no bounding shape and no grab. Recurring steps are kept on the
/// server (KeptSteps) and shown again from there; they can be queued for coming vblanks
/// instead: where a compositing manager shows the window, on the server (PresentQueue,
/// VblankClock); without one, on a thread of the presenter's own (StepThread), which
/// shows each step as showStep() does, shape and all, while the main thread sleeps.
/// Everything the presenter sends or keeps is guarded by one lock, held for a whole
/// frame or step, so that the two never meet inside one frame or one grab.
class Presenter final : public FramePresenter {
public:
    /// Whether frames can be presented this way in this process.
    static bool available();

    explicit Presenter(QWidget* window);
    ~Presenter() override;

    Rendition rendition() override;
    bool blanked() override;
    bool present(const QImage& frame, std::span<const QRect> parts) override;
    void windowShown(const QImage& frame) override;
    void restartOutline() override;
    std::uint64_t inputShapeUpdates() const override;
    std::uint64_t boundingShapeUpdates() const override;
    /// The window's shapes, where the server has the Shape extension (tests).
    WindowShape* windowShape() { return m_shape.get(); }
    bool keepStep(const FrameStep& step, const QImage& frame,
                  std::span<const QRect> parts) override;
    bool showStep(const FrameStep& step) override;
    std::size_t keptStepBytes() const override;
    std::size_t keptStepCount() const override;
    bool queueAvailable() override;
    std::optional<VblankClock> vblankClock() override;
    bool queueStep(const FrameStep& step, std::uint64_t msc) override;
    void cancelQueue() override;
    std::size_t queuedStepCount() const override;

private:
    /// Whether a compositing manager shows the window.
    bool composited();
    /// Shows a step queued on the presenter's thread, with the lock held there.
    bool showQueued(const FrameStep& step);
    /// Shows a kept step, shape and pixels; with `boundWindow` on the window last taken
    /// up, asking nothing of the widget.
    bool showKept(const FrameStep& step, bool boundWindow);
    /// The display's refresh interval as the window's screen tells it, else 60 Hz.
    std::int64_t refreshInterval() const;
    /// Sends what the frame queued: ends the grab a bounding shape began, or flushes.
    void endFrame();

    /// Guards all below against the step thread: taken by every member, and by the
    /// push's and the shape's native event handling.
    mutable std::recursive_mutex m_lock;
    QPointer<QWidget> m_window;
    std::unique_ptr<PixelPush> m_push;
    std::unique_ptr<PresentQueue> m_queue; ///< outlives the kept steps it shows
    std::unique_ptr<x11::VblankClock> m_clock;
    std::unique_ptr<KeptSteps> m_steps;
    std::optional<ServerGrab> m_grab;
    bool m_inFrame = false;   ///< a frame is being sent: a bounding shape grabs
    bool m_presented = false; ///< the last present reached the window, shape and all
    std::unique_ptr<WindowShape> m_shape;
    std::unique_ptr<ScreenBlanking> m_blanking;
    QObject m_flushContext; ///< what a posted flush goes with
    bool m_flushPosted = false;
    std::unique_ptr<StepThread> m_stepThread; ///< stopped before anything else goes
};

} // namespace furrowkin::x11
