#include "view/CrispScale.h"

#include "view/CellCanvas.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace furrowkin::crispScale {
namespace {

/// How much larger than asked the picture may be drawn: the farmer's outermost pixels
/// keep a margin of about 1/15 of the view's half size in every scene, so that much
/// growth about the centre keeps him whole inside the window.
constexpr double largestGrowth = 16.0 / 15.0;

} // namespace

bool isWhole(double ratio) {
    return ratio == std::floor(ratio);
}

int cellPixels(double ratio) {
    const double natural = CellCanvas::cellSize * ratio;
    if (isWhole(ratio))
        return int(natural);
    // The small allowance keeps a product that is whole in exact arithmetic (3.75 x
    // 16 / 15 = 4) from rounding down.
    return std::max(1, int(std::floor(natural * largestGrowth + 1e-9)));
}

QTransform viewTransform(double ratio, QSizeF size) {
    if (isWhole(ratio) || !(ratio > 0))
        return {};
    const double scale = cellPixels(ratio) / (CellCanvas::cellSize * ratio);
    const double cx = size.width() / 2, cy = size.height() / 2;
    return QTransform(scale, 0, 0, scale, cx - scale * cx, cy - scale * cy);
}

bool apply(QPainter& painter, QSizeF size) {
    const QPaintDevice* device = painter.device();
    if (!device)
        return false;
    const double ratio = device->devicePixelRatioF();
    if (isWhole(ratio) || !(ratio > 0))
        return false;
    painter.setWorldTransform(viewTransform(ratio, size), true);
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    return true;
}

} // namespace furrowkin::crispScale
