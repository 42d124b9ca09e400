#include "platform/qt/CellLayer.h"

#include <QPainter>
#include <algorithm>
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

void CellLayer::flush(QPainter& painter) {
    if (isEmpty())
        return;
    const QRect dirty(m_left, m_top, m_right - m_left, m_bottom - m_top);
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(dirty), std::as_const(m_image), QRectF(dirty));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    const auto bytes = std::size_t(dirty.width()) * sizeof(QRgb);
    for (int y = m_top; y < m_bottom; ++y)
        std::memset(m_bits + qsizetype(y) * m_stride + m_left, 0, bytes);
    m_left = m_top = m_right = m_bottom = 0;
}

} // namespace furrowkin
