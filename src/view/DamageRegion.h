#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <span>

namespace furrowkin {

/// The part of the pet's frame a redraw has to clear, draw and send: the boxes of the
/// calls that changed, gathered on a grid of small tiles and handed out as a few
/// rectangles. A tile is marked when any box touches it, so the rectangles always cover
/// every box; tiles keep the number of rectangles low where many small boxes lie close.
/// A frame larger than the grid gathers the boxes into their bounding rectangle.
/// Allocates nothing.
class DamageRegion {
public:
    static constexpr int tile = 5;      ///< points per tile side
    static constexpr int gridSide = 64; ///< tiles per row and per column
    static constexpr int maximumRects = 12;

    /// Empties the region over a frame of the given size in points.
    void reset(QSize frame);
    /// Adds a box (points); parts outside the frame are dropped.
    void add(const QRect& box);
    /// Adds the whole frame.
    void addAll() { add(QRect(QPoint(0, 0), m_frame)); }
    bool isEmpty() const { return m_empty; }

    /// The rectangles, in points, inside the frame, none overlapping another.
    std::span<const QRect> rects();
    /// Their area in points.
    std::int64_t area();

private:
    void build();

    QSize m_frame;
    bool m_empty = true;
    bool m_onGrid = true;
    bool m_built = false;
    QRect m_bounds;
    std::array<std::uint64_t, gridSide> m_rows{};
    std::array<QRect, gridSide * 2> m_rects{};
    std::size_t m_count = 0;
};

} // namespace furrowkin
