// Prints the start of the Beijing day for a few instants since 1991, one per line, for
// the test that runs it without the time-zone rules.

#include "platform/core/ZoneCalendar.h"

#include <cstdio>

int main() {
    using furrowkin::ZoneCalendar;
    // 2026-11-03 13:00 and 23:59:59.5 Beijing time, 1992-01-01 00:00, 2000-02-29 07:30.
    for (const double instant : {1'793'682'000.0, 1'793'721'599.5, 694'195'200.0, 951'780'600.0})
        std::printf("%.3f\n", ZoneCalendar::shanghai().startOfDay(instant));
    return 0;
}
