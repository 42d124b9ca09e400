#pragma once

#include <ctime>

namespace furrowkin {

/// A wall-clock instant: seconds since 1970-01-01 00:00 UTC, as a double.
using Instant = double;

/// The current wall-clock instant, read from CLOCK_REALTIME.
Instant wallClockNow();

/// A CLOCK_REALTIME reading as an instant: seconds plus nanoseconds, correct far
/// beyond the year 2262 where a 64-bit nanosecond count overflows.
Instant instantFromTimespec(const timespec& time);

/// Seconds since boot on CLOCK_MONOTONIC; the time base of the hoe clock.
double systemUptime();

} // namespace furrowkin
