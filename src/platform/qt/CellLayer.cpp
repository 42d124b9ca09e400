#include "platform/qt/CellLayer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace furrowkin {

CellLayer& CellLayer::instance() {
    // Never destroyed: the image must not outlive the QGuiApplication in exit order.
    static auto* const layer = new CellLayer();
    return *layer;
}

void CellLayer::begin(QSize size) {
    if (m_image.width() < size.width() || m_image.height() < size.height()) {
        m_image = QImage(size.expandedTo(m_image.size()), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
    }
    m_bits = reinterpret_cast<QRgb*>(m_image.bits());
    m_stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    m_left = m_top = m_right = m_bottom = 0;
}

void CellLayer::fill(int x, int y, int width, int height, QRgb pixel) {
    QRgb* line = m_bits + qsizetype(y) * m_stride + x;
    for (int row = 0; row < height; ++row, line += m_stride)
        std::fill_n(line, width, pixel);
    if (m_right <= m_left) {
        m_left = x;
        m_top = y;
        m_right = x + width;
        m_bottom = y + height;
        return;
    }
    m_left = std::min(m_left, x);
    m_top = std::min(m_top, y);
    m_right = std::max(m_right, x + width);
    m_bottom = std::max(m_bottom, y + height);
}

bool CellLayer::copyInto(QPainter& painter, const QRect& dirty) const {
    // Only where the painter's pixels are plain: an image of our format at ratio 1, a
    // whole-pixel shift, plain blending and no clip but the painter's own.
    QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    if (!device || device->devType() != QInternal::Image || !engine ||
        !engine->systemClip().isEmpty() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    auto* image = static_cast<QImage*>(device);
    const QTransform transform = painter.deviceTransform();
    if (image->format() != QImage::Format_ARGB32_Premultiplied ||
        image->devicePixelRatio() != 1.0 || transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()))
        return false;
    const int dx = int(transform.dx()), dy = int(transform.dy());
    QRegion area = painter.hasClipping() ? painter.clipRegion() & dirty : QRegion(dirty);
    area.translate(dx, dy);
    area &= image->rect();
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine() / qsizetype(sizeof(QRgb));
    for (const QRect& rect : area) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            QRgb* target = reinterpret_cast<QRgb*>(bits) + qsizetype(y) * stride + rect.left();
            const QRgb* source = m_bits + qsizetype(y - dy) * m_stride + (rect.left() - dx);
            for (int x = 0; x < rect.width(); ++x) {
                // Every pixel of the layer is opaque or fully transparent: blending it
                // over the target gives it, or the target as it was.
                if (source[x] != 0)
                    target[x] = source[x];
            }
        }
    }
    return true;
}

void CellLayer::flush(QPainter& painter) {
    if (isEmpty())
        return;
    const QRect dirty(m_left, m_top, m_right - m_left, m_bottom - m_top);
    // Written directly where that is exact: the raster engine hands a tall image blend
    // to its thread pool, which wakes three threads for every redraw.
    if (!copyInto(painter, dirty)) {
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(dirty), std::as_const(m_image), QRectF(dirty));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    const auto bytes = std::size_t(dirty.width()) * sizeof(QRgb);
    for (int y = m_top; y < m_bottom; ++y)
        std::memset(m_bits + qsizetype(y) * m_stride + m_left, 0, bytes);
    m_left = m_top = m_right = m_bottom = 0;
}

} // namespace furrowkin
