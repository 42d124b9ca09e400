/*
 * Checks that days are cut at Beijing midnight whatever zone the process runs in. Expected values
 * are ISO 8601 strings with explicit offsets, turned into instants by one helper, so they do not
 * depend on the machine's zone either. The test without rules runs a separate tool twice, with and
 * without the time-zone database, and compares the captured output files.
 */
#include "platform/core/ZoneCalendar.h"

#include "platform/core/Iso8601.h"
#include "platform/core/ProcessTimeZone.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace furrowkin {
namespace {

// Text that does not parse records a failure without stopping the test, and the epoch stands in
// for the instant.
Instant at(const std::string& text) {
    const auto parsed = parseIso8601(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(0);
}

TEST(ZoneCalendar, DaysStartAtBeijingMidnightInEveryMachineZone) {
    // Fetched once, before the process zone is changed, so the same object has to answer correctly
    // under each zone in the loop.
    const ZoneCalendar& calendar = ZoneCalendar::shanghai();
    struct Case {
        const char* instant;
        const char* dayStart;
    };
    // 13:00Z is 21:00 in Beijing, still 3 November, while 16:00Z is already midnight of the 4th.
    // The last case starts its day at -28800, so rounding toward zero instead of down would give
    // the wrong day.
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
        // Put back before the next zone is set; the expectation above is non-fatal, so a mismatch
        // cannot skip this.
        restoreProcessTimeZone(previous);
    }
}

TEST(ZoneCalendar, AnInstantJustBeforeMidnightStaysOnItsDay) {
    const ZoneCalendar& calendar = ZoneCalendar::shanghai();
    const Instant midnight = at("2026-11-04T00:00:00+08:00");
    const Instant previousDay = at("2026-11-03T00:00:00+08:00");
    // Rounding to whole milliseconds would carry this instant over to midnight and into the next
    // day.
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

// A file that cannot be opened reads as an empty string.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Without the Asia/Shanghai rules (an empty folder mounted over the system's time-zone
/// database in a private mount namespace; the machine's own database is never
/// touched) the calendar is UTC+8, which Beijing time has been since 1991, and says so
/// once on standard error.
TEST(ZoneCalendarWithoutRules, BeijingDaysStillStartAtMidnightUtcPlusEight) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("furrowkin-zone-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "empty");
    const std::string tool = FURROWKIN_ZONE_TOOL;
    const auto run = [&](const std::string& prefix, const std::string& name) {
        const std::string command = prefix + " '" + tool + "' >'" + (folder / name).native() +
                                    ".out' 2>'" + (folder / name).native() + ".err'";
        // This is the wait status of the shell, so callers compare it with zero only.
        return std::system(command.c_str());
    };
    ASSERT_EQ(run("", "with"), 0);
    // Root gets a mount namespace of its own; anyone else one inside a user namespace.
    const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -r -m";
    // Inside sh, $0 is the empty folder and $1 the tool's path, which run() appends last. The
    // outer shell does the redirecting, so complaints from unshare and mount land in without.err
    // too.
    const int status =
        run(unshare + " sh -c 'mount --bind \"$0\" /usr/share/zoneinfo && exec \"$1\"' '" +
                (folder / "empty").native() + "'",
            "without");
    const std::string errors = contents(folder / "without.err");
    // unshare or mount refused before the tool ran: nothing was tried.
    if (status != 0 && errors.find("furrowkin") == std::string::npos &&
        errors.find("Fatal error") == std::string::npos) {
        std::filesystem::remove_all(folder);
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "CI runs as root and must run this test: " << errors;
        GTEST_SKIP() << "no private mount namespace here: " << errors;
    }
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(contents(folder / "without.out"), contents(folder / "with.out"));
    EXPECT_EQ(errors.find("furrowkin：找不到 Asia/Shanghai 的时区规则"), 0u) << errors;
    // The tool asks for four day starts, yet a single line may appear: the notice comes once per
    // process, not per call.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(contents(folder / "with.err"), "");
    std::filesystem::remove_all(folder);
}

TEST(ZoneCalendarDeathTest, AnInstantOffTheCalendarStopsTheProgram) {
    EXPECT_DEATH(ZoneCalendar::shanghai().startOfDay(1e300), "calendar day");
}

} // namespace
} // namespace furrowkin
