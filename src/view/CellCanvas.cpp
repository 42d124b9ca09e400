/*
 * Turns cell coordinates into opaque rectangle fills on the surface. Lines and prepared sprites
 * are drawn through box, sprites given as text rows through pixel. The canvas keeps no record of
 * what it drew, so later fills simply cover earlier ones.
 */
#include "view/CellCanvas.h"

#include "view/ColorCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace furrowkin {

void CellCanvas::pixel(int x, int y, std::uint32_t value) {
    const std::uint32_t rgb = value & 0xFFFFFFu;
    m_surface.fillOpaque(cellRect(x, y), rgb, cachedColor(rgb));
}

void CellCanvas::box(int x, int y, int width, int height, std::uint32_t value) {
    if (width <= 0 || height <= 0)
        return;
    const std::uint32_t rgb = value & 0xFFFFFFu;
    m_surface.fillOpaque(cellRect(x, y, width, height), rgb, cachedColor(rgb));
}

void CellCanvas::line(int x0, int y0, int x1, int y1, std::uint32_t value, int width) {
    // At least 1, so that a zero-length line does not divide by zero. From (0, 0) to (4, 2), n is
    // 4 and the stamps land on (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
    const int n = std::max(1, std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
    const double dx = double(x1 - x0);
    const double dy = double(y1 - y0);
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / double(n);
        // std::round takes halves away from zero: 2.5 -> 3, -2.5 -> -3.
        const int x = int(std::round(double(x0) + dx * t));
        const int y = int(std::round(double(y0) + dy * t));
        box(x, y, width, width, value);
    }
}

void CellCanvas::sprite(std::span<const std::string_view> rows, const Palette& palette, int ox,
                        int oy) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        forEachPaintedCell(rows[r], palette, [&](int column, std::uint32_t value) {
            pixel(ox + column, oy + int(r), value);
        });
    }
}

void CellCanvas::sprite(const Sprite& sprite, int ox, int oy, int firstRow, int endRow) {
    // One box per run: 5 cells in a row become a single fill of 15 x 3 points.
    for (const Sprite::Run& run : sprite.runs()) {
        if (run.row < firstRow || run.row >= endRow)
            continue;
        box(ox + run.column, oy + run.row, run.length, 1, run.value);
    }
}

} // namespace furrowkin
