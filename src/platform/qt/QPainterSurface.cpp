#include "platform/qt/QPainterSurface.h"

#include "platform/qt/CellLayer.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/TextLayerCache.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRgba64>
#include <cmath>

namespace furrowkin {
namespace {

QColor toQColor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

bool isWhole(double value) {
    return value == std::floor(value);
}

/// Whether a surface currently collects its fills in the one shared layer.
bool layerInUse = false;

} // namespace

QPainterSurface::QPainterSurface(QPainter& painter, double width, double height)
    : m_painter(painter), m_width(width), m_height(height) {
    setFillBatching(true);
}

QPainterSurface::~QPainterSurface() {
    setFillBatching(false);
}

bool QPainterSurface::canBatch() const {
    const QPaintDevice* device = m_painter.device();
    if (device == nullptr || layerInUse || !(m_width > 0 && m_height > 0) || m_width > 8192 ||
        m_height > 8192)
        return false;
    // A whole-pixel shift at a whole device pixel ratio keeps whole logical pixels whole
    // on the device, so the layer's pixels land where the fills would.
    const double ratio = device->devicePixelRatioF();
    const QTransform& transform = m_painter.transform();
    return transform.type() <= QTransform::TxTranslate && isWhole(ratio) &&
           isWhole(transform.dx()) && isWhole(transform.dy()) && m_painter.opacity() == 1.0 &&
           m_painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

void QPainterSurface::setFillBatching(bool on) {
    if (m_batchFills) {
        CellLayer::instance().flush(m_painter);
        m_batchFills = false;
        layerInUse = false;
    }
    if (on && canBatch()) {
        CellLayer::instance().begin(QSize(int(std::ceil(m_width)), int(std::ceil(m_height))));
        m_layerWidth = int(std::floor(m_width));
        m_layerHeight = int(std::floor(m_height));
        m_batchFills = true;
        layerInUse = true;
    }
}

void QPainterSurface::flush() {
    if (m_batchFills)
        CellLayer::instance().flush(m_painter);
}

bool QPainterSurface::fillInLayer(const RectF& rect, QRgb pixel) {
    // Whole pixels inside the surface: an int round trip keeps the value exactly.
    const int x = int(rect.x);
    const int y = int(rect.y);
    const int w = int(rect.width);
    const int h = int(rect.height);
    if (double(x) != rect.x || double(y) != rect.y || double(w) != rect.width ||
        double(h) != rect.height || x < 0 || y < 0 || w < 0 || h < 0 || x > m_layerWidth - w ||
        y > m_layerHeight - h)
        return false;
    if (w > 0 && h > 0)
        CellLayer::instance().fill(x, y, w, h, pixel);
    return true;
}

void QPainterSurface::fillRect(const RectF& rect, const Rgba& color) {
    // Consecutive fills mostly share a colour (a line's stamps, a sprite's runs), so the
    // Qt colour and its pixel are made only when the colour changes.
    if (!m_haveColor || !(color == m_lastRgba)) {
        m_lastRgba = color;
        m_lastColor = toQColor(color);
        // The pixel the raster engine writes for a solid fill.
        m_lastPixel = qPremultiply(m_lastColor.rgba64()).toArgb32();
        m_lastOpaque = m_lastColor.alpha() == 255;
        m_haveColor = true;
    }
    if (m_batchFills) {
        if (m_lastOpaque && fillInLayer(rect, m_lastPixel))
            return;
        // Anything else is filled directly, after what was collected before it.
        CellLayer::instance().flush(m_painter);
    }
    m_painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), m_lastColor);
}

void QPainterSurface::fillOpaque(const RectF& rect, std::uint32_t value, const Rgba& color) {
    // An opaque colour value's bytes are the pixel's bytes: QColor keeps k / 255 as
    // k * 257 in 16 bits, which converts back to k exactly, so no conversion is needed.
    if (m_batchFills && fillInLayer(rect, 0xFF000000u | (value & 0xFFFFFFu)))
        return;
    fillRect(rect, color);
}

void QPainterSurface::setAntialiasing(bool on) {
    // The collected fills are on whole pixels, which antialiasing does not change.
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
    flush();
    m_painter.setPen(toQColor(color));
    drawLaidOutText(m_painter, QRectF(rect.x, rect.y, rect.width, rect.height), toQString(text),
                    font, align);
}

void QPainterSurface::drawTextLayers(std::span<const TextLayer> layers, std::string_view text,
                                     const FontSpec& font, TextAlign align) {
    flush();
    if (!m_cacheLayers || !TextLayerCache::canCompose(m_painter)) {
        Surface::drawTextLayers(layers, text, font, align);
        return;
    }
    TextLayerCache::instance().draw(m_painter, layers, toQString(text), font, align);
}

} // namespace furrowkin
