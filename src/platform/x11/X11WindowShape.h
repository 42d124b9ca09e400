#pragma once

#include "platform/x11/X11CompositorWatch.h"
#include "platform/x11/X11FrameDiscovery.h"
#include "platform/x11/X11InputShapeMemory.h"
#include "platform/x11/X11ShapeOutline.h"
#include "platform/x11/X11ShapeRequests.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

class QImage;
class QWidget;

namespace furrowkin::x11 {

/// Keeps a translucent top-level window's X shapes on its frame's alpha.
///
/// Without a compositing manager (no owner of the selection _NET_WM_CM_S<screen>) the X
/// server would show the transparent pixels black, so the bounding shape is the frame's
/// drawn pixels (alpha above zero), exactly, at every frame. With one the window stays
/// translucent and unshaped for drawing. The selection is watched through XFixes, so a
/// compositor starting or stopping while the pet runs switches the bounding shape at once.
///
/// The input shape lets a click on a fully transparent pixel go to the window below. It
/// is the pet's recent outline: every pixel the frame draws now, and those drawn by the
/// frames of the last few seconds. An animation that repeats (the farmer's swing, the
/// rising coin) so gets one input shape that covers its whole movement and is not sent
/// again while it repeats: every change of the input region under a resting pointer
/// would cost the X server a pointer crossing and wake the program. The outline is taken
/// afresh after restartOutline() (a new scene), and shrinks to the frames of the last
/// few seconds when some of what it covers has not been drawn in that time.
///
/// A reparenting window manager puts the window in a frame of its own, which takes the
/// pointer over the whole box unless it too has an input shape (window managers copy
/// the bounding shape to their frames but mostly not the input shape), so the input
/// shape also goes on every frame around the window, found again after each reparent.
///
/// The outlines are kept as the runs of drawn pixels of every row; a frame updates only
/// the rows its changed parts touch, and a shape is sent only when its runs changed.
///
/// This class ties the pieces to the frames the presenter gives it: ShapeOutline (the
/// runs), InputShapeMemory (the recent outline), FrameDiscovery (the manager's windows),
/// CompositorWatch (the selection) and ShapeRequests (what goes to the server).
class WindowShape final : public QAbstractNativeEventFilter {
public:
    /// Whether the X server has the Shape extension (1.1, for input shapes) and XFixes
    /// selection events; worked out once.
    static bool available();

    explicit WindowShape(QWidget* window);
    ~WindowShape() override;
    WindowShape(const WindowShape&) = delete;
    WindowShape& operator=(const WindowShape&) = delete;

    /// Follows the frame (premultiplied ARGB, device pixels) after the given parts of it
    /// changed. The whole outline is taken again, and the shapes sent, for a new native
    /// window, a new frame size or a compositor change. The caller sends the changed parts
    /// of the frame right after this, and flushes the connection: the parts a grown
    /// bounding shape adds lie inside them, so the X server's exposures of those parts are
    /// not asked for.
    void update(const QImage& frame, std::span<const QRect> changed);

    /// The next update takes the input shape from that frame alone, forgetting the
    /// outlines of the frames before it (a new scene).
    void restartOutline() { m_memory.restart(); }
    /// The next update reads the whole frame, as after frames it did not see.
    void readWholeNext() { m_whole = true; }

    /// Whether a compositing manager runs on the window's screen, as last seen (asked
    /// of the server the first time, then followed through selection events).
    bool composited();
    /// Called when a compositing manager starts or stops while the window is shown,
    /// after the shape has been switched: the frame is to be sent again whole, in the
    /// rendition the new state needs.
    void setCompositorChanged(std::function<void()> changed) {
        m_compositorChanged = std::move(changed);
    }
    /// How many times the input shape, and the bounding shape, were sent.
    std::uint64_t inputUpdates() const { return m_requests.inputUpdates(); }
    std::uint64_t boundingUpdates() const { return m_requests.boundingUpdates(); }

    /// How long a pixel no frame has drawn stays in the input shape, at most twice this.
    static constexpr int defaultOutlineMemorySeconds = InputShapeMemory::defaultSeconds;
    void setOutlineMemorySeconds(int seconds) { m_memory.setSeconds(seconds); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    using Run = ShapeRun;
    using PartsOutline = ShapePartsOutline;
    /// The outline inside the parts of the frame last given to update(); valid right
    /// after an update that was given those parts (or the whole frame).
    PartsOutline outlineOf(std::span<const QRect> parts) const;
    /// Follows a frame that differs from the one last followed only inside the parts of
    /// `outline`, whose drawn pixels it holds, and sends what changed as update() does.
    /// False, with nothing sent, when the outline has to be read from the frame's pixels
    /// (a new native window or size, a whole reading pending): update() then.
    bool updateParts(const PartsOutline& outline) { return updateParts(outline, false); }
    /// The same for a step another thread than the widget's shows, holding the lock
    /// given to setLock: the window is taken to be the one last followed, and on screen,
    /// and nothing is asked of the widget.
    bool updatePartsOfBoundWindow(const PartsOutline& outline) {
        return updateParts(outline, true);
    }
    /// Follows the frame inside the changed parts only, whose rows are read only there:
    /// the rest of those rows may show newer pictures than the frame (steps shown since
    /// it was drawn). False, with nothing sent, where update() is needed.
    bool updateWithin(const QImage& frame, std::span<const QRect> changed);
    /// Guards the shapes against another thread's steps while the native events are
    /// followed; null for none.
    void setLock(std::recursive_mutex* lock) { m_lock = lock; }
    /// Called right before a bounding shape is sent, so that the caller can hold the
    /// server from there until the pixels of the same frame have been sent.
    void setBeforeBounding(std::function<void()> before) {
        m_requests.setBeforeBounding(std::move(before));
    }

private:
    bool updateParts(const PartsOutline& outline, bool boundWindow);
    /// Unites a changed row of the exact outline into the input shape's memory; true
    /// when the input outline grew.
    bool noteChangedRow(int y) { return m_memory.noteChangedRow(m_exact, y); }
    /// What every update ends with: the outline's shrink or restart, and the sends.
    void finishUpdate(bool boundingChanged, bool inputChanged, bool whole,
                      bool boundWindow = false);
    void sendInput() { m_requests.sendInput(m_memory.envelope(), m_frames); }
    void sendBounding(bool quiet) {
        m_requests.sendBounding(m_exact, m_frames, m_compositor.composited(), quiet);
    }

    QPointer<QWidget> m_window;
    std::uint32_t m_windowId = 0;
    int m_width = 0, m_height = 0;
    ShapeOutline m_exact; ///< the frame's drawn pixels: the bounding shape
    InputShapeMemory m_memory;
    FrameDiscovery m_frames;
    CompositorWatch m_compositor;
    ShapeRequests m_requests;
    bool m_joined = false;
    std::vector<std::uint8_t> m_rowMarks; ///< rows a frame's changed parts touch
    bool m_whole = true;                  ///< the whole outline is to be taken again
    std::function<void()> m_compositorChanged;
    std::recursive_mutex* m_lock = nullptr;
};

} // namespace furrowkin::x11
