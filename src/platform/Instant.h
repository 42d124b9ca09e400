#pragma once

namespace furrowkin {

/// A wall-clock instant: seconds since 1970-01-01 00:00 UTC, as a double.
using Instant = double;

/// The current wall-clock instant, read from std::chrono::system_clock.
Instant wallClockNow();

/// Seconds since boot on CLOCK_MONOTONIC; the time base of the hoe clock.
double systemUptime();

} // namespace furrowkin
