#pragma once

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

/// Sends parts of a premultiplied ARGB image straight to a top-level window's X window
/// over Qt's own X connection, past Qt's backing store, with PutImage. Nothing here waits
/// for the server while the pet runs, and nothing the server sends back wakes the
/// program: the one reply needed (the window's depth) is asked for once per window.
///
/// Shared memory (MIT-SHM) does not pay here: a redraw sends at most about 80 kB, which
/// the socket carries in one write, while a shared segment is written again only after
/// the server's completion event, which wakes the program twice (Qt's X event thread and
/// the main thread) per send, and two segments of the frame's size stay resident.
///
/// The push also answers the window's later exposures itself from the image. The first
/// exposure of every mapping goes on to Qt as well, which learns from it that the
/// window is on screen; before Qt sees it, the frame as it is now is sent whole (with
/// what the first-exposure handler adds, the window's shapes) and Qt is asked to paint
/// it afresh, since its repaint manager would otherwise flush its own copy of the window
/// as of the last paint Qt made, which may be many frames old.
class PixelPush final : public QAbstractNativeEventFilter {
public:
    /// Whether pushing can work in this process: the xcb platform with a live
    /// connection, a 32-bit TrueColor visual on the default screen and a server that
    /// takes images least significant byte first. Worked out once.
    static bool available();

    /// A push to the given top-level window. The image must outlive the push (or be
    /// replaced through setFrame) and stay the window's size in device pixels.
    explicit PixelPush(QWidget* window);
    ~PixelPush() override;
    PixelPush(const PixelPush&) = delete;
    PixelPush& operator=(const PixelPush&) = delete;

    /// The image exposures are answered from.
    void setFrame(const QImage* frame) { m_frame = frame; }
    /// Whether the window shows pictures sent past the image (queued for vblanks):
    /// an exposure then asks the widget to paint afresh rather than being answered
    /// from the image, which is older than what the window shows.
    void setFrameBehind(bool behind) { m_frameBehind = behind; }
    const QImage* frame() const { return m_frame; }

    /// Called at the first exposure of each mapping, inside the server grab that then
    /// sends the whole frame and before Qt sees the exposure: what has to reach the
    /// window with the frame's pixels (its shapes) goes here.
    void setFirstExposure(std::function<void()> handler) { m_firstExposure = std::move(handler); }
    /// Makes the frame as it is now the window's background until its next exposure is
    /// answered, so the window shows it from the moment it is mapped (call before the
    /// map).
    void backgroundUntilExposed();

    /// Sends the rectangles (device pixels) of the frame to the window. False (nothing
    /// sent) while the window has no mapped, exposed native window of depth 32; the
    /// first exposure then shows the frame through Qt. Unless `banded`, each rectangle
    /// goes alone, never as part of a band of whole rows (the rows around it may show
    /// pictures newer than the frame). The requests stay in the
    /// connection's buffer: the caller flushes them with the rest of its frame (the
    /// presenter's grab ends with a flush), so a redraw is one write to the server.
    bool push(std::span<const QRect> rects, bool banded = true);
    /// How many requests a push of `rects` sends. The server reads a client's requests
    /// as they arrive, and large ones go in writes of their own: between two requests of
    /// one push it may serve another client (a compositor painting the window).
    std::size_t requestsOf(std::span<const QRect> rects);
    /// Whether a push now would reach the window (mapped, exposed, depth 32).
    bool ready() { return prepareWindow(); }

    /// Sends a rectangle of the frame into a drawable of depth 32 on the window's screen
    /// (a pixmap), its top-left corner at `to`; stays buffered like push().
    void upload(const QRect& rect, std::uint32_t drawable, QPoint to) {
        putImage(rect, drawable, rect.topLeft() - to);
    }
    /// Copies a rectangle of such a pixmap to the window, its top-left corner at `to`;
    /// false (nothing sent) when the window cannot take it now, as for push().
    bool copyToWindow(std::uint32_t pixmap, const QRect& from, QPoint to);
    /// The same to the window last taken up, asking nothing of the widget (another
    /// thread than the widget's may call it, holding what guards the push); false
    /// when that window cannot take it.
    bool copyToBoundWindow(std::uint32_t pixmap, const QRect& from, QPoint to);
    /// Guards the push's state against another thread's copies while the native
    /// events are followed; null for none.
    void setLock(std::recursive_mutex* lock) { m_lock = lock; }
    /// The native window the push sends to; none before it took one up.
    std::uint32_t windowId() const { return m_windowId; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    /// The most bytes of rows copied together for one request.
    static constexpr std::size_t bandBytes = 16 * 1024;
    /// Several parts go as the one band of whole rows that holds them while it has at
    /// most this many times their pixels.
    static constexpr std::int64_t bandFactor = 4;

private:
    /// Takes up the widget's native window as it is now; whether it is of depth 32.
    bool bindWindow();
    bool prepareWindow();
    void putImage(const QRect& rect) { putImage(rect, m_windowId); }
    /// Sends a rectangle of the frame to the drawable, `shift` up and left of where it
    /// lies in the frame.
    void putImage(const QRect& rect, std::uint32_t drawable, QPoint shift = {});
    /// The rows of `rect` (inside the frame) that one request of putImage carries.
    int rowsPerRequest(const QRect& rect);
    /// The one band of whole rows a push of several parts sends instead of each part;
    /// an empty rectangle when the parts go one by one.
    QRect bandOf(std::span<const QRect> rects) const;
    void dropBackground();
    void releaseWindow();

    QPointer<QWidget> m_window;
    const QImage* m_frame = nullptr;
    std::uint32_t m_windowId = 0; ///< the native window the state below is for
    std::uint32_t m_gc = 0;
    bool m_windowUsable = false;
    std::function<void()> m_firstExposure;
    bool m_background = false; ///< a frame is the window's background
    bool m_frameBehind = false;
    std::vector<std::uint8_t> m_scratch;
    std::recursive_mutex* m_lock = nullptr;
};

} // namespace furrowkin::x11
