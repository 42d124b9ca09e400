#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

class QPainter;

namespace furrowkin {

/// A transparent image that collects opaque, pixel-aligned rectangle fills and lays them
/// over a painter in one go. A draw pass fills several hundred small cells; one
/// QPainter::fillRect costs far more than writing a 3 x 3 block of pixels, and laying a
/// layer of opaque and fully transparent pixels over a surface gives exactly the pixels
/// that filling the same rectangles in the same order would have given. One process-wide
/// layer, reused by every pass (main thread only).
class CellLayer {
public:
    static CellLayer& instance();

    /// Makes the layer at least `size` large and empty.
    void begin(QSize size);
    /// Fills the rectangle with an opaque premultiplied pixel value. The rectangle must lie
    /// inside the size given to begin().
    void fill(const QRect& rect, QRgb pixel) {
        fill(rect.left(), rect.top(), rect.width(), rect.height(), pixel);
    }
    /// The same for the rectangle (x, y, width, height); both sizes must be positive.
    void fill(int x, int y, int width, int height, QRgb pixel);
    bool isEmpty() const { return m_right <= m_left; }
    /// Lays what was filled since the last flush over the painter, at the layer's origin
    /// in the painter's coordinates, and empties the layer.
    void flush(QPainter& painter);

private:
    /// Writes the layer's filled pixels of `dirty` straight into the painter's image when
    /// that gives exactly what drawing the layer would; false when it cannot.
    bool copyInto(QPainter& painter, const QRect& dirty) const;

    QImage m_image;
    // The image's pixels, taken once per begin(): QImage::scanLine on a non-const image
    // checks for sharing on every call, which cost more than the fill itself.
    QRgb* m_bits = nullptr;
    qsizetype m_stride = 0; ///< pixels per line
    // The filled area since the last flush, as edges (right and bottom exclusive).
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

} // namespace furrowkin
