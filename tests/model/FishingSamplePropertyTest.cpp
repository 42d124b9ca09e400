/*
 * Samples a 20-second fishing loop at many times and checks rules that tie the answers together,
 * rather than comparing with a recorded run. Some tests place a time on a FishingCycle, which
 * measures it from its entry time and returns a FishingSample; others build samples or points
 * directly. The first loop passes in waiting, so loops with a catch count from 1. Random times
 * come from fixed seeds, so a failure repeats on the next run.
 */
#include "model/FishingCycle.h"
#include "model/FishingSample.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace furrowkin {
namespace {

using Stage = FishingSample::Stage;
using Point = FishingSample::Point;

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

/// Loops far into the run (up to about three weeks after entry) as well as early ones.
std::vector<long> sampleLoops() {
    std::vector<long> loops{1, 2, 3, 999, 1000};
    std::mt19937_64 random(42);
    // Loop 0 has no catch, so the range starts at 1. Loop 100000 begins 20 × 100000 = 2,000,000 s
    // after entry, about 23 days.
    std::uniform_int_distribution<long> far(1, 100000);
    for (int i = 0; i < 40; ++i)
        loops.push_back(far(random));
    return loops;
}

TEST(FishingSampleProperty, EveryCatchRunsThroughTheStagesInOrder) {
    const Stage order[] = {Stage::lifting, Stage::reeling, Stage::depositing, Stage::recasting,
                           Stage::waiting};
    const FishingCycle cycle(1.7e9);
    for (long k : sampleLoops()) {
        SCOPED_TRACE(k);
        // Sample the whole loop every 0.5 ms through the cycle, as the pet does.
        std::size_t position = 0;
        int rewardRuns = 0;
        bool inReward = false;
        for (int i = 0; i < 40000; ++i) {
            // Computed from i rather than summed, so rounding does not build up; 40000 steps of
            // 0.0005 s cover the 20 s of one loop.
            const double t = 20.0 * k + i * 0.0005;
            const FishingSample sample = cycle.sample(cycle.enteredAt + t);
            const Stage stage = sample.stage();
            // The position only moves forward. A stage that returns after a later one has begun
            // finds no match ahead, drives the position to 5 and fails the assertion below.
            while (position < 5 && order[position] != stage)
                ++position;
            ASSERT_LT(position, 5u) << "stage out of order at " << t;
            ASSERT_EQ(sample.catching(), stage != Stage::waiting);
            ASSERT_EQ(sample.fishVisible(), sample.fish().has_value());
            ASSERT_EQ(sample.fishHooked(), stage == Stage::lifting || stage == Stage::reeling);
            if (sample.fishHooked()) {
                ASSERT_EQ(*sample.fish(), sample.hook());
            }
            const double lift = sample.lift();
            ASSERT_TRUE(lift >= 0 && lift <= 1);

            const auto reward = sample.rewardAge();
            if (reward) {
                ASSERT_TRUE(*reward >= 0 && *reward < 0.6);
                // The reward opens 0.65 s into the loop: step 1300 gives age 0, and step 2500
                // would give 0.6, which is already outside. The tolerance is needed because
                // doubles near 1.7e9 lie about 2.4e-7 apart.
                ASSERT_NEAR(*reward, i * 0.0005 - 0.65, 1e-6);
            }
            if (reward && !inReward)
                ++rewardRuns;
            // Remembering the previous step makes rewardRuns count openings, so a window that
            // closed and reopened would give 2.
            inReward = reward.has_value();
        }
        EXPECT_EQ(position, 4u) << "the catch ends in waiting";
        EXPECT_EQ(rewardRuns, 1) << "one reward window per loop";
    }
}

TEST(FishingSampleProperty, HookLiftAndFishAreContinuousAtEveryBoundary) {
    const FishingCycle cycle(1.7e9);
    for (long k : sampleLoops()) {
        for (double boundary : {0.0, 0.18, 0.38, 0.65, 0.85, 1.05}) {
            SCOPED_TRACE(std::to_string(k) + " at phase " + std::to_string(boundary));
            const double t = 20.0 * k + boundary;
            // 2 µs is several times the spacing of doubles near 1.7e9, so this time really falls
            // before the boundary.
            const FishingSample before = cycle.sample(cycle.enteredAt + t - 2e-6);
            const FishingSample on = cycle.sample(cycle.enteredAt + t);
            // The hook sits in the pool before the catch starts, so phase 0 joins too.
            EXPECT_LT(distance(before.hook(), on.hook()), 1e-3);
            EXPECT_LT(std::fabs(before.lift() - on.lift()), 1e-3);
            // The fish may be present on one side only, and then there are no two positions to
            // compare.
            if (before.fish() && on.fish()) {
                EXPECT_LT(distance(*before.fish(), *on.fish()), 1e-3);
            }
        }
    }
}

TEST(FishingSampleProperty, NothingHappensBeforeTheFirstCatch) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> early(0, 20);
    for (int i = 0; i < 10000; ++i) {
        const FishingSample sample(early(random));
        if (sample.elapsed >= 20)
            continue;
        ASSERT_EQ(sample.stage(), Stage::waiting);
        ASSERT_FALSE(sample.rewardAge().has_value());
        ASSERT_FALSE(sample.splash());
        ASSERT_EQ(sample.hook(), FishingSample::pool);
    }
    // An instant before the entry samples as elapsed 0.
    const FishingCycle cycle(5000);
    EXPECT_EQ(cycle.sample(4000).elapsed, 0);
    // Exactly 20 s after entry already belongs to the first catch: the boundary goes to the later
    // loop.
    EXPECT_EQ(cycle.sample(5000 + 20).stage(), Stage::lifting);
}

TEST(FishingSampleProperty, PixelsRoundHalvesAwayFromZero) {
    using Pixel = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ((Point{54.5, 30.5}.pixel()), (Pixel{55, 31}));
    EXPECT_EQ((Point{-0.5, -1.5}.pixel()), (Pixel{-1, -2}));
    EXPECT_EQ((Point{44.49, 53.51}.pixel()), (Pixel{44, 54}));
    EXPECT_EQ((FishingSample::pool.mixed(FishingSample::liftPeak, 0.5)), (Point{60, 37.5}));
    EXPECT_EQ((FishingSample::pool.mixed(FishingSample::liftPeak, 2)), (Point{45, 3}));
    // Outside 0 to 1 the curve holds its end values: -1 gives 0 and 2 gives 1.
    EXPECT_EQ(FishingSample::smooth(-1), 0);
    EXPECT_EQ(FishingSample::smooth(0.5), 0.5);
    EXPECT_EQ(FishingSample::smooth(2), 1);
}

TEST(FishingSampleProperty, TimesBeyondMicrosecondCountingStayInTheLoop) {
    // 1e308 s cannot be counted in microseconds; the phase must still be a number in
    // the loop so the stage, hook and reward are defined.
    for (double elapsed : {1e300, 1e308}) {
        const FishingSample sample(elapsed);
        EXPECT_GE(sample.phase(), 0) << elapsed;
        EXPECT_LT(sample.phase(), FishingSample::interval) << elapsed;
        EXPECT_TRUE(std::isfinite(sample.hook().x)) << elapsed;
    }
}

} // namespace
} // namespace furrowkin
