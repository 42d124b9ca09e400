#include "model/HoeAnimation.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace furrowkin {
namespace {

double quantised(double x) {
    return std::round(x * 1e6) / 1e6;
}

std::int64_t expectedFrame(double at, double enteredAt) {
    const double e = std::max(0.0, quantised(at - enteredAt));
    return static_cast<std::int64_t>(std::floor(e / 0.12 + 1e-8)) % 8;
}

/// The loop in progress at a time, or -1 before the first impact.
std::int64_t loopAt(double at, double enteredAt) {
    const double e = std::max(0.0, quantised(at - enteredAt));
    if (e < 0.48)
        return -1;
    return static_cast<std::int64_t>(std::floor((e - 0.48) / 0.96 + 1e-8));
}

/// A long random run of ticks: gaps from a millisecond to hours, ticks before the
/// entry time, and resets. Checked against what the clock promises, not its code.
TEST(HoeAnimationProperty, ALongRandomRunKeepsEveryPromise) {
    std::mt19937_64 random(20261103);
    std::uniform_real_distribution<double> logGap(std::log(0.001), std::log(4 * 3600.0));
    std::uniform_real_distribution<double> unit(0, 1);

    HoeAnimation clock;
    double now = 86400.0 * 3 + 0.123456;
    clock.reset(now);
    std::set<std::int64_t> reported;
    std::int64_t lastLoopSeen = -1;
    int reports = 0;
    int resets = 0;
    int earlyTicks = 0;

    for (int step = 0; step < 200000; ++step) {
        const double draw = unit(random);
        if (draw < 0.005) {
            clock.reset(now);
            reported.clear();
            lastLoopSeen = -1;
            ++resets;
            continue;
        }
        double at;
        if (draw < 0.02) {
            at = clock.enteredAt - std::exp(logGap(random)); // before the entry
            ++earlyTicks;
        } else {
            // Mostly animation ticks around 33 ms, sometimes long gaps.
            now += draw < 0.9 ? 0.033 * (0.5 + unit(random)) : std::exp(logGap(random));
            at = now;
        }

        const bool report = clock.advance(at);
        ASSERT_EQ(clock.frame, expectedFrame(at, clock.enteredAt)) << "step " << step;
        const std::int64_t loop = loopAt(at, clock.enteredAt);
        if (loop < 0) {
            ASSERT_FALSE(report);
            continue;
        }
        ASSERT_TRUE(clock.impactTime.has_value());
        // The impact named is always the one of the loop in progress.
        ASSERT_NEAR(*clock.impactTime, clock.enteredAt + loop * 0.96 + 0.48, 1e-6);
        const double age = at - *clock.impactTime;
        const bool firstLook = loop > lastLoopSeen;
        lastLoopSeen = std::max(lastLoopSeen, loop);
        if (report) {
            ++reports;
            ASSERT_TRUE(reported.insert(loop).second) << "loop " << loop << " reported twice";
            ASSERT_LT(age, 0.6) << "a stale impact was reported";
            ASSERT_GE(age, -1e-7);
            ASSERT_EQ(clock.feedbackAge(at), quantised(age));
        }
        // A loop seen for the first time while its impact is fresh is reported;
        // every other call (skipped loops included) reports nothing.
        ASSERT_EQ(report, firstLook && age >= -1e-7 && age < 0.6) << "step " << step;
        const auto feedback = clock.feedbackAge(at);
        ASSERT_EQ(feedback.has_value(), quantised(age) >= 0 && quantised(age) < 0.6);
    }
    EXPECT_GT(reports, 1000);
    EXPECT_GT(resets, 100);
    EXPECT_GT(earlyTicks, 100);
}

TEST(HoeAnimationProperty, ResetForgetsEverything) {
    HoeAnimation clock;
    clock.reset(0);
    ASSERT_TRUE(clock.advance(0.5));
    clock.reset(1000);
    EXPECT_EQ(clock.frame, 0);
    EXPECT_FALSE(clock.impactTime.has_value());
    EXPECT_EQ(clock.lastImpactCycle, -1);
    EXPECT_EQ(clock.enteredAt, 1000);
    EXPECT_FALSE(clock.feedbackAge(1000.5).has_value());
    // The first loop after the reset is reported again.
    EXPECT_TRUE(clock.advance(1000.48));
    EXPECT_EQ(clock.feedbackAge(1000.48), 0.0);
    // A copy answers feedbackAge like the original and does not disturb it.
    const HoeAnimation copy = clock;
    EXPECT_EQ(copy.feedbackAge(1000.6), clock.feedbackAge(1000.6));
    EXPECT_FALSE(clock.advance(1000.7));
}

} // namespace
} // namespace furrowkin
