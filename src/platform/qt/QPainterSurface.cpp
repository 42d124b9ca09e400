#include "platform/qt/QPainterSurface.h"

#include "platform/qt/Fonts.h"
#include "platform/qt/TextLayerCache.h"

#include <QPainter>

namespace furrowkin {
namespace {

QColor toQColor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

} // namespace

QPainterSurface::QPainterSurface(QPainter& painter, double width, double height)
    : m_painter(painter), m_width(width), m_height(height) {}

void QPainterSurface::fillRect(const RectF& rect, const Rgba& color) {
    // Consecutive fills mostly share a colour (a line's stamps, a box's rows), so the
    // Qt colour is made only when the colour changes.
    if (!m_haveColor || !(color == m_lastRgba)) {
        m_lastRgba = color;
        m_lastColor = toQColor(color);
        m_haveColor = true;
    }
    m_painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), m_lastColor);
}

void QPainterSurface::setAntialiasing(bool on) {
    m_painter.setRenderHint(QPainter::Antialiasing, on);
    m_painter.setRenderHint(QPainter::TextAntialiasing, on);
}

const QString& QPainterSurface::toQString(std::string_view text) {
    if (m_lastText.isNull() || text != m_lastUtf8) {
        m_lastUtf8.assign(text);
        m_lastText = QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return m_lastText;
}

void QPainterSurface::drawText(const RectF& rect, std::string_view text, const FontSpec& font,
                               const Rgba& color, TextAlign align) {
    m_painter.setFont(uiFont(font));
    m_painter.setPen(toQColor(color));
    m_painter.drawText(QRectF(rect.x, rect.y, rect.width, rect.height), textLayoutFlags(align),
                       toQString(text));
}

void QPainterSurface::drawTextLayers(std::span<const TextLayer> layers, std::string_view text,
                                     const FontSpec& font, TextAlign align) {
    if (!m_cacheLayers || !TextLayerCache::canCompose(m_painter)) {
        Surface::drawTextLayers(layers, text, font, align);
        return;
    }
    TextLayerCache::instance().draw(m_painter, layers, toQString(text), font, align);
}

} // namespace furrowkin
