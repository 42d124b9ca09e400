#pragma once

#include "platform/core/Surface.h"

#include <QColor>
#include <QString>
#include <string>

class QPainter;

namespace furrowkin {

/// A drawing surface over a QPainter that is already active on its device (a widget
/// in its paint event, or an image). Sizes are the logical size of what is painted.
///
/// Opaque fills that fall on whole device pixels inside the surface are collected in a
/// layer and laid over the painter in one go before anything else is drawn and when the
/// surface is destroyed or flushed; the pixels are those of filling each rectangle in
/// turn. Destroy (or flush) the surface before the painter ends.
class QPainterSurface final : public Surface {
public:
    QPainterSurface(QPainter& painter, double width, double height);
    ~QPainterSurface() override;
    QPainterSurface(const QPainterSurface&) = delete;
    QPainterSurface& operator=(const QPainterSurface&) = delete;

    void fillRect(const RectF& rect, const Rgba& color) override;
    /// Writes the value's pixel straight into the layer when the fill is collected.
    void fillOpaque(const RectF& rect, std::uint32_t value, const Rgba& color) override;
    void setAntialiasing(bool on) override;
    void drawText(const RectF& rect, std::string_view text, const FontSpec& font, const Rgba& color,
                  TextAlign align) override;
    /// Composes the stack of layers once into a cached image per text, font, layers and
    /// device pixel ratio and lays that image over the surface. Falls back to drawing
    /// the layers one by one when caching is off or the painter is not in a state the
    /// image can reproduce (a transform other than a whole-pixel shift, an opacity, a
    /// composition mode other than source-over).
    void drawTextLayers(std::span<const TextLayer> layers, std::string_view text,
                        const FontSpec& font, TextAlign align) override;
    double width() const override { return m_width; }
    double height() const override { return m_height; }

    /// Lays the collected fills over the painter now.
    void flush();

    /// Turns the layer cache of this surface on or off (on by default). Off draws every
    /// layer with drawText, which the cached image must match pixel for pixel.
    void setTextLayerCaching(bool on) { m_cacheLayers = on; }
    /// Turns the collecting of opaque fills on or off (on by default). Off fills every
    /// rectangle with QPainter::fillRect at once, which the layer must match.
    void setFillBatching(bool on);

private:
    const QString& toQString(std::string_view text);
    bool canBatch() const;
    /// Fills the rectangle in the layer when it lies on whole pixels inside the surface;
    /// false (nothing done) otherwise.
    bool fillInLayer(const RectF& rect, QRgb pixel);

    QPainter& m_painter;
    double m_width;
    double m_height;
    bool m_cacheLayers = true;
    bool m_batchFills = true;
    bool m_haveColor = false;
    Rgba m_lastRgba;
    QColor m_lastColor;
    QRgb m_lastPixel = 0;
    bool m_lastOpaque = false;
    int m_layerWidth = 0; ///< whole pixels of the surface, while collecting
    int m_layerHeight = 0;
    std::string m_lastUtf8;
    QString m_lastText;
};

} // namespace furrowkin
