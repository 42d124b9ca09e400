#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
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
    void restartOutline() { m_restart = true; }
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
    std::uint64_t inputUpdates() const { return m_inputUpdates; }
    std::uint64_t boundingUpdates() const { return m_boundingUpdates; }

    /// How long a pixel no frame has drawn stays in the input shape, at most twice this.
    static constexpr int defaultOutlineMemorySeconds = 8;
    void setOutlineMemorySeconds(int seconds) { m_outlineMemory = seconds; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    /// A stretch of drawn pixels of one row.
    struct Run {
        std::int16_t x, width;
        friend bool operator==(const Run&, const Run&) = default;
    };
    /// The drawn pixels inside some parts of a frame, as the runs of each of their rows
    /// clipped to the part: what a kept step puts into the outline when it is shown
    /// again, so that none of its pixels is read a second time.
    struct PartsOutline {
        std::vector<QRect> parts;         ///< device pixels
        std::vector<Run> runs;            ///< the rows' runs, part after part, row after row
        std::vector<std::uint8_t> counts; ///< runs per row, part after part, row after row
        bool complete = true;             ///< no row had more runs than are kept
        std::size_t bytes() const {
            return parts.size() * sizeof(QRect) + runs.size() * sizeof(Run) + counts.size();
        }
    };
    /// The outline inside the parts of the frame last given to update(); valid right
    /// after an update that was given those parts (or the whole frame).
    PartsOutline outlineOf(std::span<const QRect> parts) const;
    /// Follows a frame that differs from the one last followed only inside the parts of
    /// `outline`, whose drawn pixels it holds, and sends what changed as update() does.
    /// False, with nothing sent, when the outline has to be read from the frame's pixels
    /// (a new native window or size, a whole reading pending): update() then.
    bool updateParts(const PartsOutline& outline);
    /// Called right before a bounding shape is sent, so that the caller can hold the
    /// server from there until the pixels of the same frame have been sent.
    void setBeforeBounding(std::function<void()> before) { m_beforeBounding = std::move(before); }

private:
    /// Runs kept per row; a row with more has its last runs joined (more drawn
    /// pixels than there are, never fewer).
    static constexpr int runsPerRow = 48;

    /// The runs of every row of an outline.
    struct Outline {
        std::vector<Run> runs;           ///< runsPerRow per row
        std::vector<std::uint8_t> count; ///< runs used per row
        void reset(int rows);
        Run* row(int y) { return runs.data() + std::size_t(y) * runsPerRow; }
        const Run* row(int y) const { return runs.data() + std::size_t(y) * runsPerRow; }
        /// Whether row y holds the runs of the other's row otherY (row y by default).
        bool sameRow(const Outline& other, int y, int otherY) const;
        bool sameRow(const Outline& other, int y) const { return sameRow(other, y, y); }
        void copyRow(const Outline& other, int y);
        /// Adds the other's runs of row y to this one's; true when this row grew.
        bool uniteRow(const Outline& other, int y);
        /// Whether this row's runs cover every run of the other's row y.
        bool coversRow(const Outline& other, int y) const;
    };

    struct Frame {
        std::uint32_t window;
        int x, y; ///< the pet window's position inside it
    };

    /// Reads row y of the frame into the exact outline; true when its runs changed.
    /// Sets m_joined when the row had more runs than are kept.
    bool readRow(const QImage& frame, int y);
    /// Puts the runs of a kept part (clipped to columns left..right) into row y of the
    /// exact outline; true when the row changed.
    bool spliceRow(int y, int left, int right, const Run* runs, int count);
    /// Unites a changed row of the exact outline into the recent and the input outline;
    /// true when the input outline grew.
    bool noteChangedRow(int y);
    /// What every update ends with: the outline's shrink or restart, and the sends.
    void finishUpdate(bool boundingChanged, bool inputChanged, bool whole);
    void findFrames();
    /// The rectangles of an outline, rows of equal runs joined into bands.
    void buildRects(const Outline& outline);
    void sendInput();
    /// Sends the bounding shape; `quiet` keeps the X server from reporting the parts it
    /// adds as exposures (the caller sends those parts itself).
    void sendBounding(bool quiet);
    void watchCompositor();
    bool readCompositor();

    QPointer<QWidget> m_window;
    std::uint32_t m_windowId = 0;
    std::uint32_t m_eventMask = 0; ///< the events Qt selected on the window
    bool m_eventMaskKnown = false;
    int m_width = 0, m_height = 0;
    Outline m_exact;               ///< the frame's drawn pixels: the bounding shape
    Outline m_envelope;            ///< the input shape
    Outline m_recent;              ///< the frames' drawn pixels since the last shrink
    std::int64_t m_lastShrink = 0; ///< steady clock, seconds
    int m_outlineMemory = defaultOutlineMemorySeconds;
    bool m_restart = false;
    bool m_joined = false;
    std::vector<std::uint8_t> m_rowMarks; ///< rows a frame's changed parts touch
    std::vector<std::uint8_t> m_rects;    ///< xcb_rectangle_t list, built for sending
    std::vector<Frame> m_frames;          ///< windows between the pet window and the root
    std::vector<std::uint32_t> m_behind;  ///< the frames' mapped windows below the pet's
    bool m_behindHidden = false;          ///< whether those have an empty bounding shape
    bool m_whole = true;                  ///< the whole outline is to be taken again
    bool m_composited = false;
    bool m_watching = false;
    std::uint32_t m_selection = 0; ///< the atom _NET_WM_CM_S<screen>
    std::uint32_t m_root = 0;
    std::uint8_t m_selectionEvent = 0;
    std::uint64_t m_inputUpdates = 0;
    std::uint64_t m_boundingUpdates = 0;
    std::function<void()> m_compositorChanged;
    std::function<void()> m_beforeBounding;
};

} // namespace furrowkin::x11
