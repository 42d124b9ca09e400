#pragma once

#include "view/Palette.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace furrowkin {

/// A sprite prepared for drawing: its rows turned once into horizontal runs of cells of
/// one colour, in drawing order (rows from the top, each from the left). Cells of a
/// sprite never overlap and every colour is opaque, so filling a run at once covers the
/// same cells with the same colours as filling them one by one.
class Sprite {
public:
    struct Run {
        int row = 0;
        int column = 0;
        int length = 0;
        std::uint32_t value = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };

    /// Reads rows of UTF-8 text: each character, not each byte, is one cell; characters
    /// the palette lacks are transparent.
    Sprite(std::span<const std::string_view> rows, const Palette& palette);

    const std::vector<Run>& runs() const { return m_runs; }
    int rowCount() const { return m_rowCount; }

    /// The prepared sprites of the scenes, built on first use.
    static const Sprite& standingFarmer();
    static const Sprite& head();
    static const Sprite& seatedBody();
    static const Sprite& fish();

private:
    std::vector<Run> m_runs;
    int m_rowCount = 0;
};

/// Calls `cell(column, value)` for each cell of a sprite row that the palette paints,
/// counting whole UTF-8 characters as columns.
template <typename Cell>
void forEachPaintedCell(std::string_view row, const Palette& palette, Cell&& cell) {
    int column = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const auto byte = static_cast<unsigned char>(row[i]);
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte of a character already counted
        if (const auto value = palette.find(byte < 0x80 ? char32_t(byte) : U'\uFFFD'))
            cell(column, *value);
        ++column;
    }
}

} // namespace furrowkin
