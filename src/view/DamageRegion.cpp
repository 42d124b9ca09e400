/*
 * Collects the changed boxes of one frame and reduces them to a short list of rectangles that do
 * not overlap. reset sets the frame size and has to come first; add then marks the tiles a box
 * touches as bits, one word per tile row. rects and area turn the marks into rectangles on demand,
 * and the result is kept until a reset or an add inside the frame. A frame too large for the bit
 * grid gets just one bounding rectangle.
 */
#include "view/DamageRegion.h"

#include <algorithm>
#include <bit>

namespace furrowkin {
namespace {

std::int64_t areaOf(const QRect& r) {
    return std::int64_t(r.width()) * r.height();
}

} // namespace

void DamageRegion::reset(QSize frame) {
    m_frame = frame;
    m_empty = true;
    m_built = false;
    m_onGrid = frame.width() <= tile * gridSide && frame.height() <= tile * gridSide;
    m_bounds = QRect();
    m_rows.fill(0);
    m_count = 0;
}

void DamageRegion::add(const QRect& box) {
    const QRect part = box & QRect(QPoint(0, 0), m_frame);
    if (part.isEmpty())
        return;
    m_empty = false;
    m_built = false;
    m_bounds |= part;
    if (!m_onGrid)
        return;
    // right() and bottom() are the last points inside the box, so c1 and r1 are the last tiles
    // touched.
    const int c0 = part.left() / tile, c1 = part.right() / tile;
    const int r0 = part.top() / tile, r1 = part.bottom() / tile;
    // Sets bits c0 to c1 inclusive: columns 2 to 4 give ((1 << 3) - 1) << 2, binary 11100. A run
    // of 64 columns is handled apart because shifting by 64 is undefined.
    const std::uint64_t bits = (c1 - c0 + 1 >= 64 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
    for (int r = r0; r <= r1; ++r)
        m_rows[std::size_t(r)] |= bits;
}

void DamageRegion::build() {
    m_built = true;
    m_count = 0;
    if (m_empty)
        return;
    if (!m_onGrid) {
        m_rects[m_count++] = m_bounds;
        return;
    }
    // Runs of marked tiles per row; a run that continues an open rectangle's exact
    // columns on the next row makes it taller, any other run starts a rectangle.
    struct Open {
        int c0, c1, r0;
        bool seen;
    };
    std::array<Open, gridSide> open{};
    std::size_t openCount = 0;
    const QRect frame(QPoint(0, 0), m_frame);
    const auto close = [&](const Open& o, int rEnd) {
        // c1 and rEnd are exclusive. Tiles at the right and bottom edges can reach past the frame,
        // hence the clipping below.
        const QRect r(o.c0 * tile, o.r0 * tile, (o.c1 - o.c0) * tile, (rEnd - o.r0) * tile);
        if (m_count < m_rects.size())
            m_rects[m_count++] = r & frame;
    };
    const int rows = (m_frame.height() + tile - 1) / tile;
    // The extra pass after the last row sees an empty mask, which closes the rectangles still
    // open.
    for (int r = 0; r <= rows; ++r) {
        const std::uint64_t mask = r < rows ? m_rows[std::size_t(r)] : 0;
        for (std::size_t i = 0; i < openCount; ++i)
            open[i].seen = false;
        std::uint64_t rest = mask;
        while (rest != 0) {
            const int c0 = std::countr_zero(rest);
            const std::uint64_t from = rest >> c0;
            const int length = from == ~0ull >> c0 ? 64 - c0 : std::countr_one(from);
            const int c1 = c0 + length;
            rest &= length + c0 >= 64 ? 0 : ~0ull << (c0 + length);
            bool continued = false;
            for (std::size_t i = 0; i < openCount; ++i) {
                if (open[i].c0 == c0 && open[i].c1 == c1) {
                    open[i].seen = true;
                    continued = true;
                    break;
                }
            }
            if (!continued && openCount < open.size())
                open[openCount++] = {c0, c1, r, true};
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < openCount; ++i) {
            if (open[i].seen)
                open[kept++] = open[i];
            else
                close(open[i], r);
        }
        openCount = kept;
    }
    // Too many pieces: join the two whose bounding rectangle adds the fewest points,
    // until few are left. Rectangles that would then overlap others are joined too, so
    // no point is drawn or sent twice.
    while (m_count > std::size_t(maximumRects)) {
        std::size_t bestI = 0, bestJ = 1;
        // -1 means no pair has been tried. The rectangles do not overlap here, so a real cost is
        // never negative.
        std::int64_t bestCost = -1;
        for (std::size_t i = 0; i < m_count; ++i) {
            for (std::size_t j = i + 1; j < m_count; ++j) {
                const std::int64_t cost =
                    areaOf(m_rects[i] | m_rects[j]) - areaOf(m_rects[i]) - areaOf(m_rects[j]);
                if (bestCost < 0 || cost < bestCost) {
                    bestCost = cost;
                    bestI = i;
                    bestJ = j;
                }
            }
        }
        QRect joined = m_rects[bestI] | m_rects[bestJ];
        // The last rectangle fills the gap. bestI is smaller than bestJ, so it is never the one
        // moved.
        m_rects[bestJ] = m_rects[--m_count];
        m_rects[bestI] = joined;
        bool grown = true;
        while (grown) {
            grown = false;
            for (std::size_t k = 0; k < m_count; ++k) {
                if (k != bestI && m_rects[k].intersects(m_rects[bestI])) {
                    m_rects[bestI] |= m_rects[k];
                    m_rects[k] = m_rects[--m_count];
                    // When the joined rectangle was the last one, it has just been moved into slot
                    // k.
                    if (bestI == m_count)
                        bestI = k;
                    grown = true;
                    break;
                }
            }
        }
    }
}

std::span<const QRect> DamageRegion::rects() {
    if (!m_built)
        build();
    // The span looks into the member array, so the next build overwrites what it shows.
    return std::span<const QRect>(m_rects.data(), m_count);
}

std::int64_t DamageRegion::area() {
    std::int64_t total = 0;
    for (const QRect& r : rects())
        total += areaOf(r);
    return total;
}

} // namespace furrowkin
