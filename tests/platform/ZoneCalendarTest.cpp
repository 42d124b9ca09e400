#include "platform/ZoneCalendar.h"

#include "platform/Iso8601.h"
#include "platform/ProcessTimeZone.h"

#include <gtest/gtest.h>
#include <string>

namespace furrowkin {
namespace {

Instant at(const std::string& text) {
    const auto parsed = parseIso8601(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(0);
}

TEST(ZoneCalendar, DaysStartAtBeijingMidnightInEveryMachineZone) {
    const ZoneCalendar& calendar = ZoneCalendar::shanghai();
    struct Case {
        const char* instant;
        const char* dayStart;
    };
    const Case cases[] = {
        {"2026-11-03T00:00:00+08:00", "2026-11-03T00:00:00+08:00"},
        {"2026-11-03T23:59:59+08:00", "2026-11-03T00:00:00+08:00"},
        {"2026-11-03T13:00:00Z", "2026-11-03T00:00:00+08:00"},
        {"2026-11-03T16:00:00Z", "2026-11-04T00:00:00+08:00"},
        // Days on which the machine zones change their offsets.
        {"2026-03-08T12:00:00-07:00", "2026-03-09T00:00:00+08:00"},
        {"2026-11-01T01:30:00-08:00", "2026-11-01T00:00:00+08:00"},
        {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00+08:00"},
    };
    for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo", "Pacific/Kiritimati"}) {
        const auto previous = setProcessTimeZone(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.instant);
            EXPECT_EQ(calendar.startOfDay(at(c.instant)), at(c.dayStart));
        }
        restoreProcessTimeZone(previous);
    }
}

TEST(ZoneCalendar, AnInstantJustBeforeMidnightStaysOnItsDay) {
    const ZoneCalendar& calendar = ZoneCalendar::shanghai();
    const Instant midnight = at("2026-11-04T00:00:00+08:00");
    const Instant previousDay = at("2026-11-03T00:00:00+08:00");
    EXPECT_EQ(calendar.startOfDay(midnight - 0.0004), previousDay);
    EXPECT_EQ(calendar.startOfDay(midnight - 1e-6), previousDay);
    EXPECT_EQ(calendar.startOfDay(midnight), midnight);
    EXPECT_EQ(calendar.startOfDay(midnight + 0.0004), midnight);
}

TEST(ZoneCalendar, AddingMinutesStaysOnTheTimeLine) {
    const ZoneCalendar& calendar = ZoneCalendar::shanghai();
    const Instant day = at("2026-11-03T00:00:00+08:00");
    EXPECT_EQ(calendar.addingMinutes(day, 0), day);
    EXPECT_EQ(calendar.addingMinutes(day, 540), at("2026-11-03T09:00:00+08:00"));
    EXPECT_EQ(calendar.addingMinutes(day, 1439), at("2026-11-03T23:59:00+08:00"));
}

TEST(ZoneCalendarDeathTest, AnInstantOffTheCalendarStopsTheProgram) {
    EXPECT_DEATH(ZoneCalendar::shanghai().startOfDay(1e300), "calendar day");
}

} // namespace
} // namespace furrowkin
