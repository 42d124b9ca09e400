#pragma once

#include "platform/core/Instant.h"

#include <cstdint>
#include <string_view>

namespace furrowkin {

/// Gregorian calendar arithmetic in one fixed IANA time zone, independent of the
/// process's own time zone (TZ never enters it).
class ZoneCalendar {
public:
    virtual ~ZoneCalendar() = default;

    /// The first instant of the calendar day (local midnight) that contains t.
    virtual Instant startOfDay(Instant t) const = 0;
    /// The instant `minutes` minutes after `day`, by calendar addition.
    virtual Instant addingMinutes(Instant day, std::int64_t minutes) const = 0;

    /// The calendar of "Asia/Shanghai", built once per process. Without the time-zone
    /// rules installed it is the fixed offset UTC+8 (Beijing time since 1991), and
    /// standard error says once that the rules are missing.
    static const ZoneCalendar& shanghai();
};

} // namespace furrowkin
