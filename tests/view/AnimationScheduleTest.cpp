#include "view/AnimationSchedule.h"

#include "model/FishingCycle.h"
#include "model/FishingSample.h"
#include "model/HoeAnimation.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace furrowkin {
namespace {

using Schedule = AnimationSchedule;

constexpr double clockRounding = 2e-6;

TEST(AnimationScheduleTest, WaitsUntilTheNextStepOfARate) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double value;
        double rate;
        double wait;
    } cases[] = {
        {"on a step", 0, 30, 1.0 / 30},
        {"between steps", 0.25, 2, 0.25},
        {"a hair below a step", 1 - 1e-9, 1, 1e-9},
        {"before zero", -0.25, 2, 0.25},
        {"too large to step", 1e300, 30, 1},
        {"not a number", nan, 30, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Schedule::untilNextStep(c.value, c.rate), c.wait, 1e-12) << c.name;
}

TEST(AnimationScheduleTest, TruncatesClockValuesTowardZeroAndSaturates) {
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {2.9, 2},
        {-1.5, -1},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e308, std::numeric_limits<std::int64_t>::max()},
        {-1e308, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Schedule::truncatedToInteger(c.value), c.expected) << c.value;
}

TEST(AnimationScheduleTest, RewardAgesWithinAMicrosecondOfAStepCountAsOnIt) {
    EXPECT_EQ(Schedule::rewardStep(0), 0);
    EXPECT_EQ(Schedule::rewardStep(1.0 / 30 - 5e-7), 1); // the hoe clock's rounding
    EXPECT_EQ(Schedule::rewardStep(1.0 / 30 - 5e-6), 0);
    EXPECT_EQ(Schedule::rewardStep(0.5), 15);
}

/// Walks `seconds` of a scene from one scheduled wake to the next and looks at moments
/// in between: a wait that ran past a change of the phase would show a frame late.
template <typename PhaseAt> void expectNoChangeBeforeTheWake(double seconds, PhaseAt phaseAt) {
    double t = 0;
    int wakes = 0;
    while (t < seconds) {
        const Schedule::Step step = phaseAt(t);
        ASSERT_GT(step.untilNext, 0) << "at " << t;
        ASSERT_LE(step.untilNext, 1) << "at " << t;
        // Within a few microseconds of the wake the clocks' rounding (the hoe clock's
        // microseconds, a product on a step in floating point) may already count the next
        // step: such a wait is almost nothing, and the early wake arms again.
        for (const double fraction : {0.1, 0.5, 0.9}) {
            if (step.untilNext * (1 - fraction) > clockRounding) {
                ASSERT_EQ(phaseAt(t + step.untilNext * fraction).phase, step.phase)
                    << "at " << t << " + " << fraction << " of the wait";
            }
        }
        // A wake takes time: one armed for almost nothing comes a little later.
        t += std::max(step.untilNext, clockRounding);
        ++wakes;
    }
    // Not a 30 Hz tick all the time, and not asleep through the scene either.
    EXPECT_GT(wakes, int(seconds));
    EXPECT_LT(wakes, int(seconds * 30));
}

TEST(AnimationScheduleTest, TheFarmsPhaseHoldsUntilItsScheduledWake) {
    expectNoChangeBeforeTheWake(10, [](double t) {
        HoeAnimation motion;
        motion.reset(0);
        // The clock is advanced as the view advances it, from its last wake on.
        for (double at = 0; at < t; at += 0.05)
            motion.advance(at);
        motion.advance(t);
        return Schedule::farm(motion, t);
    });
}

TEST(AnimationScheduleTest, ThePondsPhaseHoldsUntilItsScheduledWake) {
    expectNoChangeBeforeTheWake(2 * FishingSample::interval, [](double t) {
        return Schedule::fishing(FishingSample(t), false);
    });
}

TEST(AnimationScheduleTest, ACatchIsDrawnFromTheMomentOfItsStepCountedFromItsStart) {
    // Sampled on the wall clock as the view samples it, anywhere within a step, the pond
    // is drawn as at the step's own moment, and its phase is that step's.
    constexpr Instant entry = 1793682000.0;
    const FishingCycle cycle(entry);
    for (const int loop : {1, 2, 1000}) {
        for (std::int64_t step = 0; step < Schedule::catchSteps; ++step) {
            const double moment = loop * FishingSample::interval + double(step) / 30;
            const FishingSample expected = cycle.sample(entry + moment);
            // The last step is cut short by the reward's end, half a step on.
            const double length = step + 1 < Schedule::catchSteps ? 1.0 : 0.5;
            for (const double within : {0.0, 0.5 * length, 0.999 * length}) {
                SCOPED_TRACE(testing::Message()
                             << "loop " << loop << ", step " << step << " + " << within);
                const FishingSample at = cycle.sample(entry + moment + within / 30);
                const FishingSample shown = Schedule::shownFishing(at, false);
                ASSERT_EQ(shown.phase(), expected.phase());
                ASSERT_EQ(std::floor(shown.elapsed * 2), std::floor(expected.elapsed * 2));
                ASSERT_EQ(shown.stage(), expected.stage());
                ASSERT_EQ(shown.hook(), expected.hook());
                ASSERT_EQ(shown.fish(), expected.fish());
                ASSERT_EQ(shown.lift(), expected.lift());
                ASSERT_EQ(shown.splash(), expected.splash());
                ASSERT_EQ(shown.rewardAge(), expected.rewardAge());
                ASSERT_EQ(Schedule::fishing(at, false).phase, loop * 600 + step);
            }
        }
    }
    // The wait, the first 20 s and a preview's moment are drawn as they are.
    for (const double elapsed : {0.5, 19.99, 21.25, 25.3}) {
        EXPECT_EQ(Schedule::shownFishing(FishingSample(elapsed), false).elapsed, elapsed);
    }
    EXPECT_EQ(Schedule::shownFishing(FishingSample(20.05), true).elapsed, 20.05);
}

TEST(AnimationScheduleTest, APreviewsFixedMomentWaitsASecond) {
    const Schedule::Step step =
        Schedule::fishing(FishingSample(FishingSample::interval + 0.3), true);
    EXPECT_EQ(step.untilNext, 1);
}

} // namespace
} // namespace furrowkin
