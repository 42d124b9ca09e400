// The outline of kept steps: a step shown again from the X server brings its drawn
// pixels as runs taken when it was first drawn, and they are spliced into the outline
// instead of its rows being read from the frame again.
#include "platform/x11/X11WindowShape.h"
#include "platform/x11/XcbSupport.h"

#include <algorithm>

namespace furrowkin::x11 {

WindowShape::PartsOutline WindowShape::outlineOf(std::span<const QRect> parts) const {
    PartsOutline outline;
    const QRect frame(0, 0, m_width, m_height);
    for (const QRect& wanted : parts) {
        const QRect part = wanted & frame;
        outline.parts.push_back(part);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const Run* runs = m_exact.row(y);
            const int n = m_exact.count[std::size_t(y)];
            // A row with its last runs joined holds more than was drawn: kept steps of it
            // would carry that on.
            outline.complete = outline.complete && n < runsPerRow;
            int kept = 0;
            for (int i = 0; i < n; ++i) {
                const int start = std::max<int>(runs[i].x, part.left());
                const int end = std::min<int>(runs[i].x + runs[i].width, part.right() + 1);
                if (start >= end)
                    continue;
                outline.runs.push_back({std::int16_t(start), std::int16_t(end - start)});
                ++kept;
            }
            outline.counts.push_back(std::uint8_t(kept));
        }
    }
    outline.runs.shrink_to_fit();
    outline.counts.shrink_to_fit();
    return outline;
}

bool WindowShape::spliceRow(int y, int left, int right, const Run* runs, int count) {
    // The row's runs left of the part, the part's own, the row's runs right of it, in
    // order; runs that touch are one, as a reading of the pixels would find them.
    Run merged[runsPerRow * 3];
    int n = 0;
    const auto append = [&](int start, int end) {
        if (start >= end)
            return;
        if (n > 0 && merged[n - 1].x + merged[n - 1].width == start) {
            merged[n - 1].width = std::int16_t(end - merged[n - 1].x);
            return;
        }
        merged[n++] = {std::int16_t(start), std::int16_t(end - start)};
    };
    const Run* old = m_exact.row(y);
    const int oldCount = m_exact.count[std::size_t(y)];
    for (int i = 0; i < oldCount; ++i)
        append(old[i].x, std::min<int>(old[i].x + old[i].width, left));
    for (int i = 0; i < count; ++i)
        append(runs[i].x, runs[i].x + runs[i].width);
    for (int i = 0; i < oldCount; ++i)
        append(std::max<int>(old[i].x, right + 1), old[i].x + old[i].width);
    if (n > runsPerRow) {
        // More runs than a row keeps: the last ones are joined, as readRow does.
        merged[runsPerRow - 1].width =
            std::int16_t(merged[n - 1].x + merged[n - 1].width - merged[runsPerRow - 1].x);
        n = runsPerRow;
        m_joined = true;
    }
    if (n == oldCount && std::equal(merged, merged + n, old))
        return false;
    std::copy(merged, merged + n, m_exact.row(y));
    m_exact.count[std::size_t(y)] = std::uint8_t(n);
    return true;
}

bool WindowShape::updateParts(const PartsOutline& outline) {
    xcb_connection_t* c = connection();
    if (!c || m_whole || !outline.complete)
        return false;
    const xcb_window_t id = currentId(m_window);
    if (id == XCB_WINDOW_NONE || id != m_windowId)
        return false;
    for (const QRect& part : outline.parts)
        if (part.bottom() >= m_height || part.right() >= m_width)
            return false;
    m_joined = false;
    bool boundingChanged = false;
    bool inputChanged = false;
    const Run* runs = outline.runs.data();
    const std::uint8_t* counts = outline.counts.data();
    for (const QRect& part : outline.parts) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const int count = *counts++;
            if (spliceRow(y, part.left(), part.right(), runs, count)) {
                boundingChanged = true;
                inputChanged |= noteChangedRow(y);
            }
            runs += count;
        }
    }
    finishUpdate(boundingChanged, inputChanged, false);
    return true;
}

} // namespace furrowkin::x11
