#pragma once

#include "platform/FramePresenter.h"

#include <memory>

namespace furrowkin::x11 {

class PixelPush;
class ScreenBlanking;
class WindowShape;

/// Presents frames to a translucent top-level X11 window: the pixels with PutImage
/// over Qt's connection, the input shape (and, without a compositing manager, the
/// bounding shape) on the frame's alpha, both inside one server grab so no other
/// client (the compositing manager, a screen capture) ever sees the one without the
/// other; nothing while the display is blanked.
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

private:
    std::unique_ptr<PixelPush> m_push;
    std::unique_ptr<WindowShape> m_shape;
    std::unique_ptr<ScreenBlanking> m_blanking;
};

} // namespace furrowkin::x11
