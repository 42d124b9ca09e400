#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <span>
#include <vector>

class QImage;
class QWidget;

namespace furrowkin::x11 {

/// Keeps a translucent top-level window's X shapes on its frame's alpha.
///
/// The input shape is always the frame's drawn pixels (alpha above zero), so a click on
/// a fully transparent pixel goes to the window below. With a compositing manager (an
/// owner of the selection _NET_WM_CM_S<screen>) the window stays translucent and
/// unshaped for drawing; without one the X server would show the transparent pixels
/// black, so the bounding shape is set to the drawn pixels as well. The selection is
/// watched through XFixes, so a compositor starting or stopping while the pet runs
/// switches the bounding shape at once.
///
/// A reparenting window manager puts the window in a frame of its own, which takes the
/// pointer over the whole box unless it too has an input shape (window managers copy
/// the bounding shape to their frames but mostly not the input shape), so the input
/// shape also goes on every frame around the window, found again after each reparent.
///
/// The outline is kept as the runs of drawn pixels of every row; a frame updates only
/// the rows its changed parts touch, and the shapes are sent only when a run changed.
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
    /// window, a new frame size or a compositor change.
    void update(const QImage& frame, std::span<const QRect> changed);

    /// Whether a compositing manager runs on the window's screen, as last seen.
    bool composited() const { return m_composited; }
    /// How many times the shapes were sent.
    std::uint64_t updates() const { return m_updates; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Run {
        std::int16_t x, width;
    };
    /// Runs kept per row; a row with more has its last runs joined (more drawn
    /// pixels than there are, never fewer).
    static constexpr int runsPerRow = 48;

    struct Frame {
        std::uint32_t window;
        int x, y; ///< the pet window's position inside it
    };

    bool readRow(const QImage& frame, int y);
    void findFrames();
    void send();
    void watchCompositor();
    bool readCompositor();

    QPointer<QWidget> m_window;
    std::uint32_t m_windowId = 0;
    int m_width = 0, m_height = 0;
    std::vector<Run> m_runs;           ///< runsPerRow per row
    std::vector<std::uint8_t> m_count; ///< runs used per row
    std::vector<std::uint8_t> m_rects; ///< xcb_rectangle_t list, built for sending
    std::vector<Frame> m_frames;       ///< windows between the pet window and the root
    bool m_whole = true;               ///< the whole outline is to be taken again
    bool m_composited = false;
    bool m_watching = false;
    std::uint32_t m_selection = 0; ///< the atom _NET_WM_CM_S<screen>
    std::uint32_t m_root = 0;
    std::uint8_t m_selectionEvent = 0;
    std::uint64_t m_updates = 0;
};

} // namespace furrowkin::x11
