// The cell canvas: grid, primitives, colour values and their cache, sprite drawing.
#include "RenderSupport.h"
#include "view/CellCanvas.h"
#include "view/ColorCache.h"
#include "view/Sprite.h"
#include "view/Sprites.h"

#include <array>
#include <gtest/gtest.h>
#include <ostream>
#include <string_view>
#include <vector>

namespace furrowkin::test {
namespace {

// Keeps the calls in draw order and does not look at their kind, so a cell that is stamped twice
// is listed twice. A map of covered cells would hide both the order and the repeat.
std::vector<Cell> stampsOf(const RecordingSurface& surface) {
    std::vector<Cell> cells;
    for (const auto& call : surface.calls())
        cells.push_back(cellOf(call.rect));
    return cells;
}

struct LineCase {
    const char* name;
    Cell from, to;
    int width;
    std::vector<Cell> stamps;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, StampsTheBrushAtEveryRoundedPoint) {
    const LineCase& c = GetParam();
    RecordingSurface surface;
    CellCanvas canvas(surface);
    canvas.line(c.from.x, c.from.y, c.to.x, c.to.y, 0x123456, c.width);
    EXPECT_EQ(stampsOf(surface), c.stamps);
    // The brush is a square and a cell is three points wide, so width 2 must give stamps of 6 by 6
    // points.
    for (const auto& call : surface.calls()) {
        EXPECT_EQ(call.rect.width, 3.0 * c.width);
        EXPECT_EQ(call.rect.height, 3.0 * c.width);
    }
}

// The longer axis sets the number of steps, and the other coordinate is rounded with halves going
// away from zero. From (3, 4) to (2, 0) there are four steps: x runs 3, 2.75, 2.5, 2.25, 2 and
// rounds to 3, 3, 3, 2, 2. A line of no length still takes one step, hence its two equal stamps.
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        LineCase{"shallow", {0, 0}, {3, 1}, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        LineCase{"halfwayRoundsUp", {0, 0}, {2, 1}, 1, {{0, 0}, {1, 1}, {2, 1}}},
        LineCase{"halfwayRoundsAwayFromZero", {0, 0}, {2, -1}, 1, {{0, 0}, {1, -1}, {2, -1}}},
        LineCase{"zeroLengthStampsTwice", {5, 5}, {5, 5}, 2, {{5, 5}, {5, 5}}},
        LineCase{"backwardsSteep", {3, 4}, {2, 0}, 1, {{3, 4}, {3, 3}, {3, 2}, {2, 1}, {2, 0}}},
        LineCase{"negativeHalvesDown", {0, 0}, {-2, -1}, 3, {{0, 0}, {-1, -1}, {-2, -1}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(CellCanvasTest, WideBrushGrowsRightAndDown) {
    RecordingSurface surface;
    CellCanvas canvas(surface);
    canvas.line(5, 5, 5, 5, 0x123456, 2);
    // The map is keyed by cell, so the two equal stamps of this zero-length line fall together.
    // Comparing whole maps also fails on a cell painted to the left of or above (5, 5).
    const auto cells = coveredCells(surface);
    const std::map<std::pair<int, int>, std::uint32_t> expected{
        {{5, 5}, 0x123456}, {{6, 5}, 0x123456}, {{5, 6}, 0x123456}, {{6, 6}, 0x123456}};
    EXPECT_EQ(cells, expected);
}

// The box is given in cells, while the expected fills are in points.
struct RectCase {
    const char* name;
    int x, y, width, height;
    std::vector<RectF> fills;
};

void PrintTo(const RectCase& c, std::ostream* out) {
    *out << c.name;
}

class BoxTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(BoxTest, FillsTheCoveredCellsInPoints) {
    const RectCase& c = GetParam();
    RecordingSurface surface;
    CellCanvas canvas(surface);
    canvas.box(c.x, c.y, c.width, c.height, 0xABCDEF);
    std::vector<RectF> fills;
    for (const auto& call : surface.calls())
        fills.push_back(call.rect);
    EXPECT_EQ(fills, c.fills);
}

// Cell (x, y) starts at point (10 + 3x, 47 + 3y). The block at (2, 3) of 4 by 2 cells therefore
// starts at (16, 56) and measures 12 by 6. Cell (-4, -16) gives (-2, -1) and is expected whole,
// not clipped to the view. A box without width or height must make no call, not an empty fill.
INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxTest,
    ::testing::Values(RectCase{"origin", 0, 0, 1, 1, {{10, 47, 3, 3}}},
                      RectCase{"partlyOutsideTheView", -4, -16, 1, 1, {{-2, -1, 3, 3}}},
                      RectCase{"block", 2, 3, 4, 2, {{16, 56, 12, 6}}},
                      RectCase{"zeroWidth", 1, 1, 0, 5, {}},
                      RectCase{"zeroHeight", 1, 1, 5, 0, {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(CellCanvasTest, PixelIsOneCell) {
    RecordingSurface surface;
    CellCanvas canvas(surface);
    canvas.pixel(0, 0, 0x49362F);
    ASSERT_EQ(surface.calls().size(), 1u);
    EXPECT_EQ(surface.calls()[0].rect, (RectF{10, 47, 3, 3}));
    EXPECT_EQ(surface.calls()[0].color, (Rgba{0x49 / 255.0, 0x36 / 255.0, 0x2F / 255.0, 1}));
}

TEST(ColorCacheTest, IgnoresTheTopByteAndMakesOneEntryPerValue) {
    const std::uint32_t value = 0x00A1B2C3;
    const Rgba& plain = cachedColor(value);
    // Measured after the first lookup, so entries left by other tests in the same process do not
    // matter.
    const std::size_t size = colorCache().size();
    EXPECT_EQ(&cachedColor(value), &plain);
    // Only the top byte differs from the first value. The lookup must give the same colour, and
    // the unchanged size below shows that it added no second entry.
    EXPECT_EQ(cachedColor(0xFFA1B2C3), plain);
    EXPECT_EQ(colorCache().size(), size);
    EXPECT_EQ(plain, (Rgba{0xA1 / 255.0, 0xB2 / 255.0, 0xC3 / 255.0, 1}));
    EXPECT_EQ(colorCache().count(value), 1u);
}

TEST(SpriteTest, UnknownCharactersLeaveTheirCellsUntouched) {
    // A backdrop of 'x' cells, then a sprite whose spaces, unknown letters and
    // multi-byte characters must keep the backdrop. Each character is one cell.
    constexpr Palette palette{{'a', 0xAA0000}, {'b', 0x00BB00}};
    // In UTF-8 the é takes two bytes. Counting bytes instead of characters would move the b of the
    // second row from column 2 to column 3.
    constexpr std::array<std::string_view, 2> rows{"a b?a", "é b a"};
    RecordingSurface surface;
    CellCanvas canvas(surface);
    canvas.box(10, 20, 6, 2, 0x777777);
    canvas.sprite(rows, palette, 10, 20);
    const auto cells = coveredCells(surface);
    const std::uint32_t x = 0x777777, a = 0xAA0000, b = 0x00BB00;
    // The rows are five characters long and the backdrop six cells wide, so the last column checks
    // that nothing is painted past the end of a row.
    const std::array<std::array<std::uint32_t, 6>, 2> expected{
        {{a, x, b, x, a, x}, {x, x, b, x, a, x}}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(cells.at({10 + c, 20 + r}), expected[std::size_t(r)][std::size_t(c)])
                << "cell " << c << ", " << r;
}

TEST(SpriteTest, PreparedRunsCoverTheSameCellsAsCellByCell) {
    struct Case {
        const char* name;
        const Sprite& sprite;
        std::span<const std::string_view> rows;
        const Palette& palette;
    };
    const std::array<Case, 4> cases{{
        {"standing farmer", Sprite::standingFarmer(), sprites::standingFarmer,
         sprites::farmerPalette},
        {"head", Sprite::head(), sprites::head, sprites::farmerPalette},
        {"seated body", Sprite::seatedBody(), sprites::seatedBody, sprites::farmerPalette},
        {"fish", Sprite::fish(), sprites::fish, sprites::fishPalette},
    }};
    for (const Case& c : cases) {
        RecordingSurface byCell, byRun;
        // The negative column checks that both ways of drawing agree left of the grid's origin
        // too.
        CellCanvas(byCell).sprite(c.rows, c.palette, -3, 7);
        CellCanvas(byRun).sprite(c.sprite, -3, 7);
        EXPECT_EQ(coveredCells(byRun), coveredCells(byCell)) << c.name;
        // Equal cover alone would also pass with one fill per cell; needing fewer calls proves
        // that neighbouring cells were joined into runs.
        EXPECT_LT(byRun.calls().size(), byCell.calls().size()) << c.name;
    }
}

TEST(SpriteTest, RowRangeKeepsAbsoluteRows) {
    RecordingSurface upper, lower, whole;
    CellCanvas(upper).sprite(Sprite::standingFarmer(), 20, 17, 0, 27);
    CellCanvas(lower).sprite(Sprite::standingFarmer(), 20, 17, 27);
    CellCanvas(whole).sprite(Sprite::standingFarmer(), 20, 17);
    auto cells = coveredCells(upper);
    // merge keeps the entry already present when a key occurs in both maps. The two halves share
    // no row, so nothing is dropped and their union can equal the whole sprite.
    cells.merge(coveredCells(lower));
    EXPECT_EQ(cells, coveredCells(whole));
    // The range selects rows without moving them up: row 27 of a sprite placed at y 17 stays at y
    // 44.
    for (const auto& [cell, value] : coveredCells(lower))
        EXPECT_GE(cell.second, 17 + 27);
}

TEST(SpriteTest, DimensionsOfEverySprite) {
    struct Case {
        const char* name;
        std::span<const std::string_view> rows;
        std::size_t rowCount, width;
    };
    // Widths are compared with string_view sizes, which count bytes, so they equal cells only
    // while the art uses single-byte characters. The standing farmer's 37 rows are the 15 of the
    // head plus the 22 of the standing body.
    const std::array<Case, 6> cases{{
        {"head", sprites::head, 15, 24},
        {"standing farmer", sprites::standingFarmer, 37, 24},
        {"standing body", sprites::standingBody, 22, 24},
        {"seated body", sprites::seatedBody, 8, 15},
        {"fish", sprites::fish, 9, 11},
        {"coin", sprites::coin, 10, 10},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(c.rows.size(), c.rowCount) << c.name;
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(c.rows[r].size(), c.width) << c.name << " row " << r;
    }
    for (std::size_t r = 0; r < sprites::head.size(); ++r)
        EXPECT_EQ(sprites::standingFarmer[r], sprites::head[r]) << "row " << r;
}

} // namespace
} // namespace furrowkin::test
