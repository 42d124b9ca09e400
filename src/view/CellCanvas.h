#pragma once

#include "platform/core/Surface.h"
#include "view/Palette.h"
#include "view/Sprite.h"

#include <climits>
#include <cstdint>
#include <span>
#include <string_view>

namespace furrowkin {

/// The grid of 3 x 3 point cells that all scene art is drawn on. Cell (x, y), for any
/// integers, covers the rectangle (10 + 3x, 47 + 3y, 3, 3) in view points, whatever the
/// view's size; cells outside the view are drawn all the same. The primitives neither
/// clip nor touch antialiasing: each scene switches it off before drawing cells.
class CellCanvas {
public:
    static constexpr double cellSize = 3;
    static constexpr double originX = 10;
    static constexpr double originY = 47;

    explicit CellCanvas(Surface& surface) : m_surface(surface) {}

    /// The rectangle in points of `width` x `height` cells whose top-left cell is (x, y).
    static constexpr RectF cellRect(int x, int y, int width = 1, int height = 1) {
        return RectF{originX + cellSize * x, originY + cellSize * y, cellSize * width,
                     cellSize * height};
    }

    /// Fills cell (x, y) with the colour of a colour value.
    void pixel(int x, int y, std::uint32_t value);
    /// Fills `width` x `height` cells from top-left cell (x, y); nothing when either is
    /// zero or less. All cells share one opaque colour, so this is one rectangle fill.
    void box(int x, int y, int width, int height, std::uint32_t value);
    /// Stamps a `width` x `width` brush (growing right and down from each point) at the
    /// n + 1 points i / n of the way from (x0, y0) to (x1, y1), n the longer side (at
    /// least 1), each coordinate rounded to the nearest cell with halves away from zero.
    /// Both ends are drawn; a line of zero length stamps its square twice.
    void line(int x0, int y0, int x1, int y1, std::uint32_t value, int width = 1);
    /// Draws sprite rows cell by cell: character c of row r goes to cell (ox + c, oy + r);
    /// characters the palette lacks leave their cell untouched.
    void sprite(std::span<const std::string_view> rows, const Palette& palette, int ox, int oy);
    /// Draws rows [firstRow, endRow) of a prepared sprite; row r still goes to oy + r.
    void sprite(const Sprite& sprite, int ox, int oy, int firstRow = 0, int endRow = INT_MAX);

    Surface& surface() { return m_surface; }

private:
    Surface& m_surface;
};

} // namespace furrowkin
