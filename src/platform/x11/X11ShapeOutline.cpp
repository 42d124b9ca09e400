/*
 * Keeps the drawn pixels of each row as a short sorted list of runs, so that outlines can be
 * compared, merged and patched without going back to the pixels. readRow() fills a row from an
 * image; partsOutline() cuts the runs inside some rectangles out, and spliceRow() can put such
 * runs back later. uniteRow() grows a row, using coversRow() to leave it alone when nothing would
 * be added. Entries past a row's count are stale, so each comparison goes by the count first.
 */
#include "platform/x11/X11ShapeOutline.h"

#include <QImage>
#include <algorithm>

namespace furrowkin::x11 {

// Must come before any row is used, as no other method makes room; row 2, say, starts at entry 96.
void ShapeOutline::reset(int rows) {
    runs.assign(std::size_t(rows) * runsPerRow, ShapeRun{0, 0});
    count.assign(std::size_t(rows), 0);
}

bool ShapeOutline::sameRow(const ShapeOutline& other, int y, int otherY) const {
    const int n = count[std::size_t(y)];
    return n == other.count[std::size_t(otherY)] &&
           std::equal(row(y), row(y) + n, other.row(otherY));
}

void ShapeOutline::copyRow(const ShapeOutline& other, int y) {
    const int n = other.count[std::size_t(y)];
    std::copy(other.row(y), other.row(y) + n, row(y));
    count[std::size_t(y)] = std::uint8_t(n);
}

bool ShapeOutline::uniteRow(const ShapeOutline& other, int y) {
    // With {0,4} {10,2} here and {3,5} there, the run 3..8 is not covered, and merging gives {0,8}
    // {10,2}.
    if (coversRow(other, y))
        return false;
    // Both lists are sorted and hold no overlapping runs: merge them by start, joining
    // runs that overlap or touch, and the last ones beyond the row's room.
    const ShapeRun* a = row(y);
    const ShapeRun* b = other.row(y);
    const int na = count[std::size_t(y)], nb = other.count[std::size_t(y)];
    ShapeRun merged[runsPerRow];
    int n = 0, i = 0, j = 0;
    while (i < na || j < nb) {
        const ShapeRun next = (j == nb || (i < na && a[i].x <= b[j].x)) ? a[i++] : b[j++];
        const int end = next.x + next.width;
        // With the row full, the last run is stretched over the gap instead, so the result still
        // covers both inputs.
        if (n > 0 && (next.x <= merged[n - 1].x + merged[n - 1].width || n == runsPerRow)) {
            ShapeRun& last = merged[n - 1];
            // The larger end is taken because the next run may lie wholly inside the last one.
            last.width = std::int16_t(std::max(int(last.x + last.width), end) - last.x);
        } else {
            merged[n++] = next;
        }
    }
    std::copy(merged, merged + n, row(y));
    count[std::size_t(y)] = std::uint8_t(n);
    return true;
}

bool ShapeOutline::coversRow(const ShapeOutline& other, int y) const {
    const ShapeRun* mine = row(y);
    const int n = count[std::size_t(y)];
    // Both lists are sorted, so i never has to go back. A run must lie within a single run of this
    // row: {0,8} covers {2,3} but not {6,4}, which ends at 10.
    int i = 0;
    for (const ShapeRun* r = other.row(y); r != other.row(y) + other.count[std::size_t(y)]; ++r) {
        while (i < n && mine[i].x + mine[i].width <= r->x)
            ++i;
        if (i == n || mine[i].x > r->x || mine[i].x + mine[i].width < r->x + r->width)
            return false;
    }
    return true;
}

bool ShapeOutline::readRow(const QImage& frame, int y, bool& joined) {
    const int width = frame.width();
    // Pixels are read as 32-bit values with alpha in the top byte, so the frame must have such a
    // format.
    const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    ShapeRun fresh[runsPerRow];
    int n = 0;
    int x = 0;
    while (x < width) {
        // Transparent stretches are long: four pixels at a time.
        while (x + 4 <= width && ((line[x] | line[x + 1] | line[x + 2] | line[x + 3]) >> 24) == 0)
            x += 4;
        while (x < width && qAlpha(line[x]) == 0)
            ++x;
        if (x == width)
            break;
        const int start = x;
        while (x < width && qAlpha(line[x]) != 0)
            ++x;
        if (n == runsPerRow) {
            // If the 48th run starts at 280 and another covers 300..303, the 48th becomes {280,24}
            // and the count stays 48.
            fresh[n - 1].width = std::int16_t(x - fresh[n - 1].x);
            joined = true;
        } else {
            fresh[n++] = {std::int16_t(start), std::int16_t(x - start)};
        }
    }
    ShapeRun* kept = row(y);
    std::uint8_t& keptCount = count[std::size_t(y)];
    // joined may have been set even when this returns false; it is never cleared here, so that is
    // up to the caller.
    if (keptCount == n && std::equal(fresh, fresh + n, kept))
        return false;
    std::copy(fresh, fresh + n, kept);
    keptCount = std::uint8_t(n);
    return true;
}

bool ShapeOutline::spliceRow(int y, int left, int right, const ShapeRun* parts, int partCount,
                             bool& joined) {
    // The row's runs left of the part, the part's own, the row's runs right of it, in
    // order; runs that touch are one, as a reading of the pixels would find them.
    ShapeRun merged[runsPerRow * 3];
    int n = 0;
    const auto append = [&](int start, int end) {
        // Drops old runs that clipping leaves empty because they lie on the other side or inside
        // the part.
        if (start >= end)
            return;
        if (n > 0 && merged[n - 1].x + merged[n - 1].width == start) {
            merged[n - 1].width = std::int16_t(end - merged[n - 1].x);
            return;
        }
        merged[n++] = {std::int16_t(start), std::int16_t(end - start)};
    };
    const ShapeRun* old = row(y);
    const int oldCount = count[std::size_t(y)];
    // An old {0,10} with columns 3..5 replaced by nothing becomes {0,3} {6,4}; replaced by {3,3}
    // it joins up to {0,10} again and the row counts as unchanged.
    for (int i = 0; i < oldCount; ++i)
        append(old[i].x, std::min<int>(old[i].x + old[i].width, left));
    for (int i = 0; i < partCount; ++i)
        append(parts[i].x, parts[i].x + parts[i].width);
    for (int i = 0; i < oldCount; ++i)
        append(std::max<int>(old[i].x, right + 1), old[i].x + old[i].width);
    if (n > runsPerRow) {
        // More runs than a row keeps: the last ones are joined, as readRow does.
        merged[runsPerRow - 1].width =
            std::int16_t(merged[n - 1].x + merged[n - 1].width - merged[runsPerRow - 1].x);
        n = runsPerRow;
        joined = true;
    }
    if (n == oldCount && std::equal(merged, merged + n, old))
        return false;
    std::copy(merged, merged + n, row(y));
    count[std::size_t(y)] = std::uint8_t(n);
    return true;
}

ShapePartsOutline ShapeOutline::partsOutline(std::span<const QRect> parts, int width) const {
    ShapePartsOutline outline;
    const QRect frame(0, 0, width, rows());
    for (const QRect& wanted : parts) {
        // A part wholly outside the frame turns empty: it adds no rows but is still stored, so the
        // stored parts match the given ones one to one.
        const QRect part = wanted & frame;
        outline.parts.push_back(part);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const ShapeRun* rowRuns = row(y);
            // A row with exactly 48 runs also clears complete, since the count alone cannot tell
            // whether runs were joined.
            const int n = count[std::size_t(y)];
            // A row with its last runs joined holds more than was drawn: kept steps of it
            // would carry that on.
            outline.complete = outline.complete && n < runsPerRow;
            int kept = 0;
            for (int i = 0; i < n; ++i) {
                const int start = std::max<int>(rowRuns[i].x, part.left());
                // QRect's right() is the last column inside, hence the + 1: a run {2,10} clipped
                // to columns 5..8 gives {5,4}.
                const int end = std::min<int>(rowRuns[i].x + rowRuns[i].width, part.right() + 1);
                if (start >= end)
                    continue;
                outline.runs.push_back({std::int16_t(start), std::int16_t(end - start)});
                ++kept;
            }
            // Rows without runs store a zero, so a reader can walk runs and counts in step.
            outline.counts.push_back(std::uint8_t(kept));
        }
    }
    outline.runs.shrink_to_fit();
    outline.counts.shrink_to_fit();
    return outline;
}

} // namespace furrowkin::x11
