// The fishing scene: rod, line and catch through one cycle, the ripples and the float.
#include "RenderSupport.h"
#include "view/FishingScene.h"
#include "view/PetPainter.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace furrowkin::test {
namespace {

struct MomentCase {
    double elapsed;
    Cell elbow, hand, tip, hook;
    LineEnd end;
    std::optional<Cell> fish;
    bool splash;
};

void PrintTo(const MomentCase& c, std::ostream* out) {
    *out << "e = " << c.elapsed;
}

class FishingMomentTest : public ::testing::TestWithParam<MomentCase> {};

TEST_P(FishingMomentTest, RodLineAndCatchAtThisMoment) {
    const MomentCase& c = GetParam();
    const FishingPose pose = FishingPose::of(FishingSample(c.elapsed));
    EXPECT_EQ(pose.elbow, c.elbow);
    EXPECT_EQ(pose.hand, c.hand);
    EXPECT_EQ(pose.rodTip, c.tip);
    EXPECT_EQ(pose.hook, c.hook);
    EXPECT_EQ(pose.lineEnd, c.end);
    EXPECT_EQ(pose.fish, c.fish);

    RecordingSurface surface;
    paintPet(surface, fishingState(c.elapsed));
    const auto upperArm = fillsOf(surface, 0x975735);
    const auto fishingLine = fillsOf(surface, 0xD6DCC0);
    ASSERT_FALSE(upperArm.empty() || fishingLine.empty());
    EXPECT_EQ(upperArm.front(), (Cell{23, 36}));
    EXPECT_EQ(upperArm.back(), c.elbow);
    EXPECT_EQ(fillsOf(surface, 0xF0C18A), std::vector<Cell>{c.hand});
    EXPECT_EQ(fillsOf(surface, 0xF5D27E), std::vector<Cell>{c.tip});
    EXPECT_EQ(fishingLine.front(), c.tip);
    EXPECT_EQ(fishingLine.back(), c.hook);

    const auto floatTop = fillsOf(surface, 0xF6E3A4);
    const auto bareHook = fillsOf(surface, 0xD0D4C1);
    const auto barb = fillsOf(surface, 0x8D9C9C);
    switch (c.end) {
    case LineEnd::floatBobber:
        EXPECT_EQ(floatTop, (std::vector<Cell>{{64, 48}}));
        EXPECT_TRUE(bareHook.empty());
        break;
    case LineEnd::bareHook:
        EXPECT_TRUE(floatTop.empty());
        EXPECT_EQ(bareHook, std::vector<Cell>{c.hook});
        EXPECT_EQ(barb, (std::vector<Cell>{{c.hook.x - 1, c.hook.y + 2}}));
        break;
    case LineEnd::none:
        EXPECT_TRUE(floatTop.empty());
        EXPECT_TRUE(bareHook.empty());
        break;
    }
    // The fish sprite's top row has its fin at column 4: that cell is the fish cell.
    const auto fins = fillsOf(surface, 0x60A6A0);
    if (c.fish) {
        ASSERT_FALSE(fins.empty());
        EXPECT_EQ(fins.front(), *c.fish);
    } else {
        EXPECT_TRUE(fins.empty());
    }
    EXPECT_EQ(fillsOf(surface, 0xB8E0D4).size(), c.splash ? 2u : 0u);
}

constexpr Cell rodDownElbow{28, 40}, rodDownHand{34, 39}, rodDownTip{65, 27};
constexpr Cell rodUpElbow{28, 37}, rodUpHand{31, 33}, rodUpTip{53, 10};
constexpr Cell pool{65, 49};

INSTANTIATE_TEST_SUITE_P(
    Cycle, FishingMomentTest,
    ::testing::Values(
        MomentCase{
            10, rodDownElbow, rodDownHand, rodDownTip, pool, LineEnd::floatBobber, {}, false},
        MomentCase{20, rodDownElbow, rodDownHand, rodDownTip, pool, LineEnd::none, pool, false},
        MomentCase{
            20.09, {28, 39}, {33, 36}, {59, 19}, {60, 38}, LineEnd::none, Cell{60, 38}, false},
        MomentCase{
            20.18, rodUpElbow, rodUpHand, rodUpTip, {55, 26}, LineEnd::none, Cell{55, 26}, false},
        // The hook lies at (49.5, 30.5): halves round away from zero.
        MomentCase{
            20.28, rodUpElbow, rodUpHand, rodUpTip, {50, 31}, LineEnd::none, Cell{50, 31}, false},
        MomentCase{20.5,
                   rodUpElbow,
                   rodUpHand,
                   rodUpTip,
                   {44, 35},
                   LineEnd::bareHook,
                   Cell{45, 39},
                   false},
        MomentCase{20.65, rodUpElbow, rodUpHand, rodUpTip, {44, 35}, LineEnd::bareHook, {}, true},
        MomentCase{20.75, {28, 39}, {33, 36}, {59, 19}, {55, 30}, LineEnd::bareHook, {}, true},
        MomentCase{
            20.85, rodDownElbow, rodDownHand, rodDownTip, pool, LineEnd::floatBobber, {}, false},
        MomentCase{
            21.05, rodDownElbow, rodDownHand, rodDownTip, pool, LineEnd::floatBobber, {}, false}),
    [](const auto& tp) {
        std::ostringstream name;
        name << "e" << std::fixed << std::setprecision(2) << tp.param.elapsed;
        std::string text = name.str();
        std::replace(text.begin(), text.end(), '.', '_');
        return text;
    });

TEST(FishingSceneTest, RipplesDriftAndTheRingBobs) {
    struct Case {
        double elapsed;
        int shift;
        std::optional<int> ringRow; ///< none while the float is out of the water
    };
    for (const Case& c : {Case{10, 2, 52}, Case{10.5, 0, 53}, Case{20, 1, {}}, Case{21, 0, 52},
                          Case{11.2, 1, 52}, Case{31.7, 0, 53}}) {
        RecordingSurface surface;
        drawFishing(surface, fishingState(c.elapsed));
        // The ripples in drawing order, each moved right by the shift; odd rows have a
        // shorter second line two cells further in.
        const auto crests = fillsOf(surface, 0x82BDAD);
        const std::vector<Cell> expectedCrests{{44 + c.shift, 49},
                                               {59 + c.shift, 53},
                                               {40 + c.shift, 57},
                                               {54 + c.shift, 60},
                                               {67 + c.shift, 48}};
        EXPECT_EQ(crests, expectedCrests) << "e = " << c.elapsed;
        const std::vector<Cell> expectedTroughs{
            {46 + c.shift, 50}, {61 + c.shift, 54}, {42 + c.shift, 58}};
        EXPECT_EQ(fillsOf(surface, 0x559F9D), expectedTroughs) << "e = " << c.elapsed;
        const auto ring = fillsOf(surface, 0xAFD2B6);
        if (c.ringRow)
            EXPECT_EQ(ring, (std::vector<Cell>{{62, *c.ringRow}})) << "e = " << c.elapsed;
        else
            EXPECT_TRUE(ring.empty()) << "e = " << c.elapsed;
    }
}

TEST(FishingSceneTest, HugePreviewTimesStillGiveAValidRippleShift) {
    // The half-second count is reduced on the double: 2e15 half-seconds leave 2 modulo
    // 3; twice 1e308 is past the range of doubles and counts as 0.
    for (const auto& [elapsed, shift] : {std::pair{1e15, 2}, std::pair{1e308, 0}}) {
        RecordingSurface surface;
        drawFishing(surface, fishingState(elapsed));
        const auto crests = fillsOf(surface, 0x82BDAD);
        ASSERT_FALSE(crests.empty()) << "e = " << elapsed;
        EXPECT_EQ(crests.front(), (Cell{44 + shift, 49})) << "e = " << elapsed;
    }
}

TEST(FishingSceneTest, FallingFishGoesBehindTheBucketFront) {
    // Near the end of the fall the fish is at the bucket mouth: it is drawn after the
    // bucket's back and before its front, so the front covers it from row 55 down.
    RecordingSurface surface;
    drawFishing(surface, fishingState(20.649));
    const auto cells = coveredCells(surface);
    const auto fins = fillsOf(surface, 0x60A6A0);
    ASSERT_FALSE(fins.empty());
    EXPECT_EQ(fins.front(), (Cell{44, 54}));
    for (int x = 40; x < 49; ++x)
        for (int y = 55; y < 61; ++y)
            EXPECT_NE(cells.at({x, y}), 0xEEB05Au) << x << "," << y;
}

} // namespace
} // namespace furrowkin::test
