#include "platform/core/Instant.h"

#include <ctime>
#include <gtest/gtest.h>

namespace furrowkin {
namespace {

TEST(WallClockTest, ReadingsLongAfter2262StayExact) {
    // 2300-01-01T00:00:00Z: a 64-bit count of nanoseconds ends at 2262-04-11.
    constexpr time_t year2300 = 10'413'792'000;
    EXPECT_EQ(instantFromTimespec({year2300, 0}), 10'413'792'000.0);
    EXPECT_NEAR(instantFromTimespec({year2300, 500'000'000}), 10'413'792'000.5, 1e-5);
    EXPECT_NEAR(instantFromTimespec({year2300, 999'999'999}), 10'413'792'001.0, 1e-5);
    // The last second a nanosecond count can hold, and the first it cannot.
    EXPECT_EQ(instantFromTimespec({9'223'372'036, 0}), 9'223'372'036.0);
    EXPECT_EQ(instantFromTimespec({9'223'372'037, 0}), 9'223'372'037.0);
    EXPECT_EQ(instantFromTimespec({0, 0}), 0.0);
    EXPECT_NEAR(instantFromTimespec({1'700'000'000, 250'000'000}), 1'700'000'000.25, 1e-6);
}

TEST(WallClockTest, NowIsTheRealTimeClock) {
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    const Instant now = wallClockNow();
    timespec after{};
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_GE(now, instantFromTimespec(before));
    EXPECT_LE(now, instantFromTimespec(after));
}

} // namespace
} // namespace furrowkin
