#include "platform/core/Instant.h"

#include <ctime>

namespace furrowkin {

Instant instantFromTimespec(const timespec& time) {
    // Whole seconds and the fraction are converted apart: the seconds are exact in a
    // double for hundreds of millions of years, and no 64-bit nanosecond count (which
    // ends in April 2262) is ever formed.
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

Instant wallClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return instantFromTimespec(now);
}

double systemUptime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace furrowkin
