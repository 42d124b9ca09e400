#include "platform/x11/X11Presenter.h"

#include "platform/x11/X11PixelPush.h"
#include "platform/x11/X11ScreenBlanking.h"
#include "platform/x11/X11WindowShape.h"
#include "platform/x11/XcbSupport.h"

#include <QImage>

namespace furrowkin {

namespace x11 {

bool Presenter::available() {
    return PixelPush::available();
}

Presenter::Presenter(QWidget* window)
    : m_push(std::make_unique<PixelPush>(window)), m_blanking(std::make_unique<ScreenBlanking>()) {
    m_blanking->setShownAgain([this] {
        if (m_shownAgain)
            m_shownAgain();
    });
    if (WindowShape::available()) {
        m_shape = std::make_unique<WindowShape>(window);
        // A new mapping shows the frame as it is now: its outline is read whole, as
        // the frames drawn while the window was away may have changed any of it.
        m_push->setFirstExposure([this] {
            if (const QImage* frame = m_push->frame()) {
                m_shape->readWholeNext();
                m_shape->update(*frame, {});
            }
        });
        m_shape->setCompositorChanged([this] {
            if (m_renditionChanged)
                m_renditionChanged();
        });
    }
}

Presenter::~Presenter() = default;

Rendition Presenter::rendition() {
    return m_shape && !m_shape->composited() ? Rendition::opaque : Rendition::blended;
}

bool Presenter::blanked() {
    return m_blanking->blanked();
}

bool Presenter::present(const QImage& frame, std::span<const QRect> parts) {
    m_push->setFrame(&frame);
    // The shape and the pixels of one frame reach the screen together: no other client
    // is served between them. The shape goes first, as pixels sent outside the window's
    // current bounding shape would be dropped.
    // While the pixels cannot reach the window (not mapped or not exposed yet) its
    // shape stays as it is too, or it would show parts of this frame without their
    // pixels; the next frame that can go reads the whole outline.
    if (!m_push->ready()) {
        if (m_shape)
            m_shape->readWholeNext();
        return false;
    }
    ServerGrab together;
    if (m_shape)
        m_shape->update(frame, parts);
    return m_push->push(parts);
}

void Presenter::windowShown(const QImage& frame) {
    m_push->setFrame(&frame);
    if (frame.isNull())
        return;
    if (m_shape)
        m_shape->update(frame, {});
    m_push->backgroundUntilExposed();
    flush();
}

void Presenter::restartOutline() {
    if (m_shape)
        m_shape->restartOutline();
}

std::uint64_t Presenter::inputShapeUpdates() const {
    return m_shape ? m_shape->inputUpdates() : 0;
}

std::uint64_t Presenter::boundingShapeUpdates() const {
    return m_shape ? m_shape->boundingUpdates() : 0;
}

} // namespace x11
} // namespace furrowkin
