#pragma once

#include <QRect>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QImage;

namespace furrowkin::x11 {

/// A stretch of drawn pixels of one row.
struct ShapeRun {
    std::int16_t x, width;
    friend bool operator==(const ShapeRun&, const ShapeRun&) = default;
};

/// The drawn pixels inside some parts of a frame, as the runs of each of their rows
/// clipped to the part: what a kept step puts into the outline when it is shown again,
/// so that none of its pixels is read a second time.
struct ShapePartsOutline {
    std::vector<QRect> parts;         ///< device pixels
    std::vector<ShapeRun> runs;       ///< the rows' runs, part after part, row after row
    std::vector<std::uint8_t> counts; ///< runs per row, part after part, row after row
    bool complete = true;             ///< no row had more runs than are kept
    std::size_t bytes() const {
        return parts.size() * sizeof(QRect) + runs.size() * sizeof(ShapeRun) + counts.size();
    }
};

/// The runs of drawn pixels (alpha above zero) of every row of a frame, a fixed room of
/// runs per row; a row with more has its last runs joined (more drawn pixels than there
/// are, never fewer).
struct ShapeOutline {
    static constexpr int runsPerRow = 48;

    std::vector<ShapeRun> runs;      ///< runsPerRow per row
    std::vector<std::uint8_t> count; ///< runs used per row

    void reset(int rows);
    int rows() const { return int(count.size()); }
    ShapeRun* row(int y) { return runs.data() + std::size_t(y) * runsPerRow; }
    const ShapeRun* row(int y) const { return runs.data() + std::size_t(y) * runsPerRow; }
    /// Whether row y holds the runs of the other's row otherY (row y by default).
    bool sameRow(const ShapeOutline& other, int y, int otherY) const;
    bool sameRow(const ShapeOutline& other, int y) const { return sameRow(other, y, y); }
    void copyRow(const ShapeOutline& other, int y);
    /// Adds the other's runs of row y to this one's; true when this row grew.
    bool uniteRow(const ShapeOutline& other, int y);
    /// Whether this row's runs cover every run of the other's row y.
    bool coversRow(const ShapeOutline& other, int y) const;

    /// Reads row y of the frame (premultiplied ARGB) into this outline; true when its
    /// runs changed. Sets `joined` when the row had more runs than are kept.
    bool readRow(const QImage& frame, int y, bool& joined);
    /// Puts the runs of a kept part (clipped to columns left..right) into row y; true
    /// when the row changed. Sets `joined` when the row ends with more runs than are kept.
    bool spliceRow(int y, int left, int right, const ShapeRun* runs, int count, bool& joined);
    /// The runs inside the parts, clipped to them and to a frame of width x rows().
    ShapePartsOutline partsOutline(std::span<const QRect> parts, int width) const;
};

} // namespace furrowkin::x11
