#include "view/RedrawRegion.h"

namespace furrowkin {

QRect RedrawRegion::sceneBox(bool fishing) {
    // The union of everything the scene draws over its whole cycle (farm: x 61-251,
    // y 49-248 with the "+1" boxes; fishing: x 37-241, y 77-242), widened by three
    // points for antialiased glyph edges beyond the text boxes.
    return fishing ? QRect(34, 74, 211, 172) : QRect(58, 46, 197, 206);
}

QRect RedrawRegion::next(bool fishing, std::string_view amount, QSize viewSize) {
    const bool same = m_valid && m_fishing == fishing && m_size == viewSize && m_amount == amount;
    m_valid = true;
    m_fishing = fishing;
    m_size = viewSize;
    m_amount.assign(amount); // reuses the string's storage: no allocation per request
    if (!same)
        return QRect();
    return sceneBox(fishing) & QRect(QPoint(0, 0), viewSize);
}

} // namespace furrowkin
