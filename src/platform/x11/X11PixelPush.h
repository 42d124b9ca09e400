#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

class QImage;
class QWidget;

namespace furrowkin::x11 {

/// Sends parts of a premultiplied ARGB image straight to a top-level window's X window
/// over Qt's own X connection, past Qt's backing store: small parts with PutImage,
/// large ones from one of two shared-memory segments (MIT-SHM), a segment being written
/// again only after the server reported it done with it. Nothing here waits for the
/// server while the pet runs; the few replies needed (the window's depth, the segments'
/// attachment) are asked for once per window or once per process.
///
/// The push also answers the window's later exposures itself from the image (Qt keeps
/// the first exposure of every mapping, which it answers by painting the view through
/// its backing store from the same frame).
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

    /// Sends the rectangles (device pixels) of the frame to the window. False (nothing
    /// sent) while the window has no mapped, exposed native window of depth 32; the
    /// first exposure then shows the frame through Qt.
    bool push(std::span<const QRect> rects);

    /// Shared-memory sends so far, and sends that found both segments still in use and
    /// went through PutImage instead.
    std::uint64_t sharedSends() const { return m_sharedSends; }
    std::uint64_t busyFallbacks() const { return m_busyFallbacks; }

    /// Parts this large (device pixels in all) or larger go through shared memory.
    static constexpr std::int64_t sharedMemoryThreshold = 8192;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Segment {
        std::uint32_t id = 0; ///< the server's name for it; 0 when not attached
        unsigned char* data = nullptr;
        std::size_t size = 0;
        bool busy = false;
    };

    bool prepareWindow();
    void putImage(const QRect& rect);
    bool putShared(std::span<const QRect> rects);
    bool attachSegments(std::size_t size);
    void releaseSegments();
    void releaseWindow();

    QPointer<QWidget> m_window;
    const QImage* m_frame = nullptr;
    std::uint32_t m_windowId = 0; ///< the native window the state below is for
    std::uint32_t m_gc = 0;
    bool m_windowUsable = false;
    std::array<Segment, 2> m_segments{};
    std::size_t m_nextSegment = 0;
    bool m_sharedTried = false;
    bool m_sharedUsable = false;
    std::uint8_t m_completionEvent = 0;
    std::uint64_t m_sharedSends = 0;
    std::uint64_t m_busyFallbacks = 0;
    std::vector<std::uint8_t> m_scratch;
};

} // namespace furrowkin::x11
