// The queue's plan on a fake MSC clock: at every vblank the queued steps leave the key of
// that vblank's instant on screen, up to the first step that is not kept.
#include "view/FrameQueuePlan.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace furrowkin {
namespace {

using Plan = FrameQueuePlan;

/// A farm-like loop of 0.96 s: eight poses of 0.12 s, and from 0.48 s a reward whose
/// key moves on 1/30 s steps for 0.6 s (into the next loop), on whole microseconds. Some
/// of its keys last less than a 60 Hz refresh, where a reward step meets a new pose.
std::int64_t farmKey(double t) {
    const std::int64_t loop = 960'000;
    const std::int64_t inLoop = ((std::llround(t * 1e6) % loop) + loop) % loop;
    const std::int64_t pose = inLoop / 120'000;
    const std::int64_t age = (inLoop - 480'000 + loop) % loop;
    const std::int64_t step = age < 600'000 ? age * 30 / 1'000'000 : -1;
    return pose * 64 + step + 1;
}

/// Every pair of keys that the loop itself goes through, sampled finely: the steps a
/// view drawing at every key change keeps.
std::set<std::pair<std::int64_t, std::int64_t>>
neighbours(const std::function<std::int64_t(double)>& key) {
    std::set<std::pair<std::int64_t, std::int64_t>> pairs;
    std::int64_t before = key(0);
    for (int i = 1; i < 200'000; ++i) {
        const std::int64_t now = key(i * 1e-5);
        if (now != before)
            pairs.insert({before, now});
        before = now;
    }
    return pairs;
}

/// Checks that the steps, shown at their vblanks after `start.onScreen`, leave on screen
/// at every vblank from the first one planned up to `until` (excluded) the key of that
/// vblank's instant.
void expectKeyOfEveryVblank(const Plan::Start& start, const std::vector<Plan::Step>& steps,
                            std::uint64_t first, std::uint64_t until,
                            const std::function<std::int64_t(double)>& key) {
    std::int64_t shown = start.onScreen;
    std::size_t next = 0;
    for (std::uint64_t m = first; m < until; ++m) {
        if (next < steps.size() && steps[next].msc == m) {
            EXPECT_EQ(steps[next].from, shown) << "vblank " << m;
            shown = steps[next].to;
            ++next;
        }
        ASSERT_EQ(shown, key(start.clock.instantOf(m))) << "vblank " << m;
    }
    EXPECT_EQ(next, steps.size()) << "steps planned past the vblanks checked";
}

TEST(FrameQueuePlan, EveryVblankShowsTheKeyOfItsInstantUpToTheFirstStepNotKept) {
    // Kept: the steps a view drawing at every change of the key went through. A vblank
    // that skips a key makes a pair that was never drawn; the plan stops there.
    const auto pairs = neighbours(farmKey);
    const auto drawn = [&](std::int64_t from, std::int64_t to) {
        return pairs.contains({from, to});
    };
    const auto all = [](std::int64_t, std::int64_t) { return true; };
    struct Case {
        const char* name;
        double interval;
        double readAgo; // how long before now the clock's vblank was
        double now;     // the view's clock (seconds)
        bool stops;     // with only the drawn steps kept
    };
    const Case cases[] = {
        {"60 Hz, read at once", 1.0 / 60, 0.0, 100 * 0.96 + 0.605, true},
        {"120 Hz", 1.0 / 120, 0.002, 96.6, true},
        {"60 Hz, the horizon across the loop's end", 1.0 / 60, 0.004, 100 * 0.96 - 0.3, true},
        {"75 Hz", 1.0 / 75, 0.010, 37.3, true},
        {"144 Hz: every key of this second sampled", 1.0 / 144, 0.001, 5.0, false},
        {"60 Hz, the clock read late", 1.0 / 60, 0.35, 64.2, true},
        {"24 Hz: keys of 1/30 s fall between two vblanks", 1.0 / 24, 0.02, 0.45, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan::Start start;
        start.clock = {1000, c.now - c.readAgo, c.interval};
        start.now = c.now;
        start.onScreen = farmKey(c.now);
        start.horizon = 2;
        start.wakeBy = c.now + 1;
        const std::uint64_t first = Plan::firstAfter(start.clock, c.now);
        const std::uint64_t end = Plan::firstAfter(start.clock, c.now + start.horizon);
        ASSERT_GT(start.clock.instantOf(first), c.now);
        ASSERT_LE(start.clock.instantOf(first), c.now + c.interval);

        // Every step kept: the whole horizon, each vblank showing the key of its instant.
        std::vector<Plan::Step> steps;
        Plan::Result result = Plan::plan(start, farmKey, all, steps);
        EXPECT_FALSE(result.stopped);
        ASSERT_FALSE(steps.empty());
        EXPECT_GE(steps.front().msc, first) << "a vblank already past";
        EXPECT_EQ(result.queued, steps.size());
        EXPECT_EQ(result.lastKey, steps.back().to);
        EXPECT_EQ(result.lastMsc, steps.back().msc);
        EXPECT_DOUBLE_EQ(result.wakeAt, start.wakeBy);
        expectKeyOfEveryVblank(start, steps, first, end, farmKey);

        // Only the drawn steps kept: up to the first vblank whose pair was never drawn.
        std::uint64_t stop = end;
        for (std::int64_t before = start.onScreen, m = std::int64_t(first); m < std::int64_t(end);
             ++m) {
            const std::int64_t key = farmKey(start.clock.instantOf(std::uint64_t(m)));
            if (key != before && !pairs.contains({before, key})) {
                stop = std::uint64_t(m);
                break;
            }
            before = key;
        }
        ASSERT_EQ(stop != end, c.stops) << "the case does not test what it says";
        steps.clear();
        result = Plan::plan(start, farmKey, drawn, steps);
        EXPECT_EQ(result.stopped, c.stops);
        expectKeyOfEveryVblank(start, steps, first, stop, farmKey);
        if (c.stops) {
            EXPECT_EQ(result.stopMsc, stop);
            EXPECT_DOUBLE_EQ(result.wakeAt, std::min(start.wakeBy, start.clock.instantOf(stop)));
        }
    }
}

TEST(FrameQueuePlan, AWakeExtendsTheQueueFromItsLastStepWithoutGapOrRepeat) {
    // One plan over three seconds against one of two seconds and its extension a second
    // later from the last vblank queued: the same steps at the same vblanks.
    const auto all = [](std::int64_t, std::int64_t) { return true; };
    const Plan::Vblank clock{500, 10.0, 1.0 / 60};
    Plan::Start whole;
    whole.clock = clock;
    whole.now = 10.001;
    whole.onScreen = farmKey(whole.now);
    whole.horizon = 3;
    whole.wakeBy = 11;
    std::vector<Plan::Step> once;
    Plan::plan(whole, farmKey, all, once);

    Plan::Start first = whole;
    first.horizon = 2;
    std::vector<Plan::Step> twice;
    const Plan::Result r1 = Plan::plan(first, farmKey, all, twice);
    Plan::Start later;
    // Read again at the wake, a second on: a later vblank of the same display.
    later.clock = {clock.msc + 60, clock.instantOf(clock.msc + 60), clock.interval};
    later.now = 11.001;
    later.after = r1.lastMsc;
    later.onScreen = r1.lastKey;
    later.horizon = 2;
    later.wakeBy = 12;
    Plan::plan(later, farmKey, all, twice);
    EXPECT_EQ(twice, once);
}

TEST(FrameQueuePlan, TheWakeIsTheEarliestOfTheStopTheLabelsSecondAndASecondFromNow) {
    const Plan::Vblank clock{0, 0.0, 1.0 / 60};
    struct Case {
        const char* name;
        std::int64_t refused; // the key whose step is not kept (-1: all kept)
        double wakeBy;
        double wakeAt;
        bool stopped;
    };
    // Keys step every 0.25 s: 0, 1, 2, ...; at 60 Hz key k first shows at vblank 15k.
    const auto key = [](double t) { return std::int64_t(std::floor(t * 4 + 1e-9)); };
    const Case cases[] = {
        {"all kept: the label's second", -1, 0.7, 0.7, false},
        {"the step into key 2 is not kept", 2, 1.0, 0.5, true},
        {"the label's second before that step", 2, 0.3, 0.3, true},
        {"the step into key 1, the very next one", 1, 1.0, 0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan::Start start;
        start.clock = clock;
        start.now = 0.01;
        start.onScreen = 0;
        start.wakeBy = c.wakeBy;
        std::vector<Plan::Step> steps;
        const Plan::Result result = Plan::plan(
            start, key, [&](std::int64_t, std::int64_t to) { return to != c.refused; }, steps);
        EXPECT_EQ(result.stopped, c.stopped);
        EXPECT_NEAR(result.wakeAt, c.wakeAt, 1e-9);
        if (c.stopped) {
            EXPECT_EQ(result.stopMsc, std::uint64_t(15 * c.refused));
            EXPECT_EQ(steps.size(), std::size_t(c.refused - 1));
        }
    }
}

TEST(FrameQueuePlan, WhatCannotBeQueuedStopsAtOnce) {
    struct Case {
        const char* name;
        Plan::Vblank clock;
        std::int64_t onScreen;
        std::int64_t keyAhead; // the key of every moment after now
    };
    const Case cases[] = {
        {"a picture that does not recur comes next", {0, 0.0, 1.0 / 60}, 3, -1},
        {"no picture on screen to start from", {0, 0.0, 1.0 / 60}, -1, 3},
        {"a clock without an interval", {0, 0.0, 0.0}, 3, 4},
        {"a clock of no time", {0, NAN, 1.0 / 60}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan::Start start;
        start.clock = c.clock;
        start.now = 0.5;
        start.onScreen = c.onScreen;
        start.wakeBy = 1.5;
        std::vector<Plan::Step> steps;
        const Plan::Result result = Plan::plan(
            start, [&](double) { return c.keyAhead; },
            [](std::int64_t, std::int64_t) { return true; }, steps);
        EXPECT_TRUE(result.stopped);
        EXPECT_TRUE(steps.empty());
        EXPECT_LE(result.wakeAt, 0.5 + 1.0 / 60 + 1e-9) << "the view draws it at once";
    }
}

} // namespace
} // namespace furrowkin
