/*
 * Works out by rectangle arithmetic alone where a window may stand; it moves nothing and takes the
 * screens from its caller. The asked position is tested first, and only when it fails is a screen
 * picked and the drawn box clamped into it. Screens and usable areas are paired by index, so both
 * lists must keep the same order.
 */
#include "app/PetPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace furrowkin::petPlacement {
namespace {

std::int64_t area(const QRect& r) {
    // Two negative sides would multiply to a positive area, hence the empty test; widening one
    // factor keeps the product from overflowing int.
    return r.isEmpty() ? 0 : std::int64_t(r.width()) * r.height();
}

/// The squared distance from a point to a rectangle (0 inside it).
std::int64_t distanceSquared(QPoint point, const QRect& r) {
    const std::int64_t dx = point.x() < r.left()    ? std::int64_t(r.left()) - point.x()
                            : point.x() > r.right() ? std::int64_t(point.x()) - r.right()
                                                    : 0;
    const std::int64_t dy = point.y() < r.top()      ? std::int64_t(r.top()) - point.y()
                            : point.y() > r.bottom() ? std::int64_t(point.y()) - r.bottom()
                                                     : 0;
    return dx * dx + dy * dy;
}

/// The nearest start in [low, high - length] for a run of `length`, or `low` when the run
/// is longer than the space.
int clampRun(int start, int length, int low, int high) {
    // `high` is exclusive. A run of 100 starting at 1980 in [0, 1920) moves to 1820; the early
    // return also keeps std::clamp's bounds in order.
    if (length >= high - low)
        return low;
    return std::clamp(start, low, high - length);
}

} // namespace

bool mostlyOnAScreen(const QRect& drawn, const QList<QRect>& screens) {
    return std::ranges::any_of(screens, [&](const QRect& screen) {
        // Strictly more than half: a box split evenly between two screens fails on both, and so
        // does an empty box.
        return 2 * area(screen.intersected(drawn)) > area(drawn);
    });
}

QPoint withinReach(QPoint asked, const QRect& drawn, const QList<QRect>& screens,
                   const QList<QRect>& areas) {
    if (screens.isEmpty() || mostlyOnAScreen(drawn.translated(asked), screens))
        return asked;
    qsizetype nearest = 0;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const std::int64_t d = distanceSquared(asked, screens[i]);
        // On a tie the earlier screen wins.
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    const QRect target =
        nearest < areas.size() && !areas[nearest].isEmpty() ? areas[nearest] : screens[nearest];
    const QRect at = drawn.translated(asked);
    const int left = clampRun(at.left(), drawn.width(), target.left(), target.right() + 1);
    const int top = clampRun(at.top(), drawn.height(), target.top(), target.bottom() + 1);
    // The box's shift is applied to the window: asked x 1900 with the box at 80 puts it at 1980;
    // clamped to 1820, the window goes to 1740.
    return asked + QPoint(left - at.left(), top - at.top());
}

} // namespace furrowkin::petPlacement
