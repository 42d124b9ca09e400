#include "platform/qt/CellLayer.h"

#include <QPainter>
#include <cstring>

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
    m_dirty = QRect();
}

void CellLayer::fill(const QRect& rect, QRgb pixel) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y)) + rect.left();
        for (int x = 0; x < rect.width(); ++x)
            line[x] = pixel;
    }
    m_dirty |= rect;
}

void CellLayer::flush(QPainter& painter) {
    if (m_dirty.isEmpty())
        return;
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(m_dirty), m_image, QRectF(m_dirty));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    const auto bytes = std::size_t(m_dirty.width()) * sizeof(QRgb);
    for (int y = m_dirty.top(); y <= m_dirty.bottom(); ++y)
        std::memset(reinterpret_cast<QRgb*>(m_image.scanLine(y)) + m_dirty.left(), 0, bytes);
    m_dirty = QRect();
}

} // namespace furrowkin
