/*
 * Reads two clocks as fractional seconds: one follows changes to the system time, the other never
 * runs backwards.
 */
#include "platform/Instant.h"

#include <chrono>
#include <ctime>

namespace furrowkin {

Instant wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double systemUptime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace furrowkin
