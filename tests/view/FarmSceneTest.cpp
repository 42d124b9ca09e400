// The farm scene: the pose of every frame, the thrown-up dirt, the clods and the
// standing farmer, read from the recorded draw pass.
#include "RenderSupport.h"
#include "view/CellCanvas.h"
#include "view/FarmScene.h"
#include "view/PetPainter.h"
#include "view/Sprite.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

namespace furrowkin::test {
namespace {

// Positions are in grid cells. The head is both the last cell of the handle and the first of the
// blade, so one value checks that the two parts join.
struct FrameCase {
    int frame;
    Cell butt, shoulder, elbow, secondFrom, secondTo, head, tip;
};

void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << "frame " << c.frame;
}

class FarmFrameTest : public ::testing::TestWithParam<FrameCase> {};

// Checks the computed pose first and then the drawn cells, so a pose that is right but drawn
// wrongly fails as well. The head is compared only with the drawing.
TEST_P(FarmFrameTest, HandleArmsAndBladeLandOnTheirCells) {
    const FrameCase& c = GetParam();
    const FarmPose pose = FarmPose::ofFrame(c.frame);
    EXPECT_EQ(pose.butt, c.butt);
    EXPECT_EQ(pose.shoulder, c.shoulder);
    EXPECT_EQ(pose.elbow, c.elbow);
    EXPECT_EQ(pose.secondArmFrom, c.secondFrom);
    EXPECT_EQ(pose.secondArmTo, c.secondTo);
    EXPECT_EQ(pose.bladeTip, c.tip);

    // The same cells in what the pass draws: each part has a colour of its own, and a
    // line's first and last stamps are its ends.
    RecordingSurface surface;
    // fillsOf picks a part by its colour across the whole picture, so another part drawn in one of
    // these colours would disturb the first and last cells.
    paintPet(surface, farmState(c.frame));
    const auto handle = fillsOf(surface, 0x5A3C26);
    const auto upperArm = fillsOf(surface, 0x744331);
    const auto secondArm = fillsOf(surface, 0xCF9363);
    const auto blade = fillsOf(surface, 0x79541C);
    ASSERT_FALSE(handle.empty() || upperArm.empty() || secondArm.empty() || blade.empty());
    EXPECT_EQ(handle.front(), c.butt);
    EXPECT_EQ(handle.back(), c.head);
    EXPECT_EQ(upperArm.front(), c.shoulder);
    EXPECT_EQ(upperArm.back(), c.elbow);
    EXPECT_EQ(secondArm.front(), c.secondFrom);
    EXPECT_EQ(secondArm.back(), c.secondTo);
    EXPECT_EQ(blade.front(), c.head);
    EXPECT_EQ(blade.back(), c.tip);
    // Comparing with a vector of one cell also proves that this colour is painted exactly once.
    EXPECT_EQ(fillsOf(surface, 0xE9B981), std::vector<Cell>{pose.grip});
}

// The shoulder and the start of the second arm move together with the upper body. From frame 0 to
// frame 4 the shoulder goes from (35, 35) to (37, 38) and the arm's start from (32, 37) to (34,
// 40), both by (2, 3).
INSTANTIATE_TEST_SUITE_P(
    Frames, FarmFrameTest,
    ::testing::Values(
        FrameCase{0, {35, 37}, {35, 35}, {37, 36}, {32, 37}, {38, 34}, {53, 22}, {59, 30}},
        FrameCase{1, {35, 35}, {35, 35}, {36, 34}, {32, 37}, {36, 29}, {47, 10}, {55, 13}},
        FrameCase{2, {37, 36}, {35, 36}, {38, 34}, {32, 38}, {40, 29}, {56, 9}, {64, 14}},
        FrameCase{3, {39, 37}, {36, 37}, {41, 38}, {33, 39}, {45, 36}, {66, 27}, {68, 35}},
        FrameCase{4, {41, 37}, {37, 38}, {41, 43}, {34, 40}, {45, 44}, {63, 52}, {58, 60}},
        FrameCase{5, {40, 39}, {37, 38}, {41, 44}, {34, 40}, {44, 46}, {61, 55}, {55, 63}},
        FrameCase{6, {38, 38}, {36, 37}, {39, 41}, {33, 39}, {41, 41}, {56, 42}, {55, 50}},
        FrameCase{7, {37, 37}, {35, 36}, {37, 38}, {32, 38}, {39, 37}, {53, 30}, {56, 38}}),
    [](const auto& tp) { return "frame" + std::to_string(tp.param.frame); });

TEST(FarmSceneTest, DirtByFrame) {
    // Listed in the order of the colours searched below, since the cells are collected colour by
    // colour and not in draw order.
    const std::vector<Cell> strike{{55, 54}, {61, 52}, {57, 53}, {63, 55}};
    const std::vector<std::uint32_t> strikeColors{0x41291F, 0xA2683E, 0xC38A51, 0x73432A};
    for (int frame = 0; frame < 8; ++frame) {
        RecordingSurface surface;
        // Draws the scene alone, so that the last recorded calls belong to it.
        drawFarm(surface, frame);
        std::vector<Cell> dirt;
        for (std::uint32_t value : {0x41291Fu, 0xA2683Eu, 0xC38A51u, 0x73432Au, 0xAC7241u})
            for (const Cell& cell : fillsOf(surface, value))
                dirt.push_back(cell);
        if (frame == 4 || frame == 5) {
            EXPECT_EQ(dirt, strike) << "frame " << frame;
            // The dirt is the last thing the scene draws, in its order.
            const auto& calls = surface.calls();
            // The collected cells say nothing about draw order, so the last four calls are checked
            // separately, from index size - 4 upwards.
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(valueOf(calls[calls.size() - 4 + i].color), strikeColors[i]);
        } else if (frame == 6) {
            EXPECT_EQ(dirt, (std::vector<Cell>{{57, 54}})) << "frame " << frame;
        } else {
            EXPECT_TRUE(dirt.empty()) << "frame " << frame;
        }
    }
}

TEST(FarmSceneTest, ClodsAlternateColourAndShiftOddRows) {
    RecordingSurface surface;
    drawFarm(surface, 0);
    // Soil (3 boxes) comes first, then the 30 clods row by row.
    const auto& calls = surface.calls();
    // One call comes before the soil, so 1 + 3 + 30 = 34. The last clod tested, row 2 column 9,
    // has index 4 + 29 = 33.
    ASSERT_GE(calls.size(), 34u);
    struct Clod {
        int row, column;
        Cell cell;
        std::uint32_t value;
    };
    // A clod's cell is x = 21 + 4 * column, plus 1 in the odd row, and y = 55 + 2 * row. Row 1
    // column 2 gives (30, 57). In these samples the lighter colour falls where row + column is a
    // multiple of three (0, 3 and 3), the darker one at 1 and 11.
    for (const Clod& clod : {Clod{0, 0, {21, 55}, 0xB27847}, Clod{1, 0, {22, 57}, 0x4E3027},
                             Clod{1, 2, {30, 57}, 0xB27847}, Clod{2, 9, {57, 59}, 0x4E3027},
                             Clod{2, 1, {25, 59}, 0xB27847}}) {
        const auto& call = calls[1 + 3 + std::size_t(clod.row * 10 + clod.column)];
        EXPECT_EQ(cellOf(call.rect), clod.cell) << clod.row << "," << clod.column;
        // A clod is two cells wide and one high.
        EXPECT_EQ(call.rect.width, 6.0);
        EXPECT_EQ(call.rect.height, 3.0);
        EXPECT_EQ(valueOf(call.color), clod.value) << clod.row << "," << clod.column;
    }
}

TEST(FarmSceneTest, UpperBodyRocksWhileLegsStayPlanted) {
    // The farmer's fills are the ones just before the handle's first stamp, one per run
    // of the sprite. Frame 4 leans 2 and bobs 3 cells; from row 27 down nothing moves.
    const auto& runs = Sprite::standingFarmer().runs();
    auto farmerFills = [&](int frame) {
        RecordingSurface surface;
        drawFarm(surface, frame);
        const auto& calls = surface.calls();
        const auto handle = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
            // The kind is tested as well, because the recording also holds calls that are not
            // fills.
            return call.kind == RecordingSurface::Call::Kind::fill &&
                   valueOf(call.color) == 0x5A3C26;
        });
        // Stepping back by the number of runs needs at least that many calls before the handle;
        // fewer would move the iterator in front of the vector.
        EXPECT_GE(handle - calls.begin(), std::ptrdiff_t(runs.size()));
        // Copies the calls out, since the surface that recorded them ends with the lambda.
        return std::vector<RecordingSurface::Call>(handle - std::ptrdiff_t(runs.size()), handle);
    };
    const auto still = farmerFills(0);
    const auto struck = farmerFills(4);
    ASSERT_EQ(still.size(), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Sprite::Run& run = runs[i];
        const Cell at = cellOf(still[i].rect);
        // Frame 0 has no lean or bob, so the sprite sits at its base cell (20, 17).
        EXPECT_EQ(at, (Cell{20 + run.column, 17 + run.row})) << "run " << i;
        EXPECT_EQ(valueOf(still[i].color), run.value);
        // Row 27 is the first planted row. A run in row 26 goes from y 43 to 46, while one in row
        // 27 stays at y 44.
        const Cell moved = run.row < 27 ? Cell{at.x + 2, at.y + 3} : at;
        EXPECT_EQ(cellOf(struck[i].rect), moved) << "row " << run.row;
        EXPECT_EQ(struck[i].rect.width, 3.0 * run.length);
    }
}

} // namespace
} // namespace furrowkin::test
