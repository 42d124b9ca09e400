/*
 * Runs the model's built-in checks in six groups covering salary values, salary input and storage,
 * startup, the hoe animation, the fishing cycle and the scene style. Each group builds its inputs
 * with the small helpers at the top, tests them through check, and prints one PASS line at its
 * end. The first false condition goes to fatal, so a PASS line means that the whole group before
 * it held. The groups share no variables: one that needs a store opens its own scratch suite, and
 * one that changes the process time zone does so through a guard that puts it back.
 */
#include "model/SelfChecks.h"

#include "model/FishingCycle.h"
#include "model/FishingSample.h"
#include "model/HoeAnimation.h"
#include "model/SalaryDraft.h"
#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "model/SceneStyle.h"
#include "platform/core/Fatal.h"
#include "platform/core/Iso8601.h"
#include "platform/core/KeyValueStore.h"
#include "platform/core/ProcessTimeZone.h"
#include "platform/core/Uuid.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace furrowkin {
namespace {

void printPass(std::string_view line) {
    // The view need not end in a zero byte, so it is written by length rather than with puts or a
    // format string.
    std::fwrite("PASS: ", 1, 6, stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once, so the lines already earned are out even if a later check stops the
    // program.
    std::fflush(stdout);
}

/// An instant from ISO 8601 text; an unreadable text is a failed check.
Instant instant(const std::string& text,
                std::source_location where = std::source_location::current()) {
    // The default argument for where is evaluated at the call, so a failure names the test that
    // supplied the text, not this helper.
    const std::optional<Instant> parsed = parseIso8601(text);
    check(parsed.has_value(), "the timestamp " + text + " parses", where);
    return *parsed;
}

/// Beijing time on 3 November 2026, "HH:mm:ss".
Instant beijing(std::string_view time,
                std::source_location where = std::source_location::current()) {
    // The offset is written into the text, so "13:00:00" becomes "2026-11-03T13:00:00+08:00" and
    // names the same instant whatever zone the process is in.
    return instant("2026-11-03T" + std::string(time) + "+08:00", where);
}

/// A record that parse must accept; an input error stops the program.
SalarySettings parsed(std::string_view wage, std::string_view start, std::string_view end,
                      std::source_location where = std::source_location::current()) {
    const auto result = SalarySettings::parse(wage, start, end);
    // Must come before the dereference below, since reading a value from an expected that holds an
    // error is undefined.
    check(result.has_value(), "parse accepts the record", where);
    return *result;
}

/// A private suite with a fresh name, removed when the guard goes out of scope.
/// Stores opened on it must be released before the guard (declare them after it).
class ScratchSuite {
public:
    // The random part keeps two runs, or two suites with the same prefix, from sharing stored
    // data.
    explicit ScratchSuite(std::string_view prefix)
        : m_name(std::string(prefix) + randomUuidText()) {}
    // Not copyable, because a copy would remove the same suite a second time, possibly while
    // stores on it are still in use.
    ScratchSuite(const ScratchSuite&) = delete;
    ScratchSuite& operator=(const ScratchSuite&) = delete;
    ~ScratchSuite() { removeSuite(m_name); }

    const std::string& name() const { return m_name; }

    // Each call opens the suite again under the same name, so a test can hold two stores on the
    // same data and read through one what the other wrote.
    std::shared_ptr<KeyValueStore>
    open(std::source_location where = std::source_location::current()) const {
        std::shared_ptr<KeyValueStore> store = openSuite(m_name);
        check(store != nullptr, "the private store opens", where);
        return store;
    }

private:
    std::string m_name;
};

/// Sets the process's default time zone and puts the previous one back at scope end.
class ProcessZoneGuard {
public:
    ProcessZoneGuard() = default;
    ProcessZoneGuard(const ProcessZoneGuard&) = delete;
    ProcessZoneGuard& operator=(const ProcessZoneGuard&) = delete;
    ~ProcessZoneGuard() {
        // A guard whose set was not called leaves the process zone untouched.
        if (m_changed)
            restoreProcessTimeZone(m_previous);
    }
    void set(std::string_view zone) {
        auto previous = setProcessTimeZone(zone);
        // Only the first call records the previous zone. After set("America/Los_Angeles") and
        // set("UTC"), the second call gets back Los Angeles, which the guard itself installed;
        // storing that would lose the zone the process started with.
        if (!m_changed) {
            m_previous = std::move(previous);
            m_changed = true;
        }
    }

private:
    std::optional<std::string> m_previous;
    // Kept apart from m_previous because an empty optional there can itself be the state to hand
    // back, so it cannot also mean "not changed".
    bool m_changed = false;
};

// Zones on both sides of Beijing's +08:00. On the tested date 14:03 in Beijing is 22:03 of the day
// before in Los Angeles, so a day start taken from the machine's zone would give different
// earnings.
constexpr std::array<std::string_view, 3> machineZones{"America/Los_Angeles", "UTC", "Asia/Tokyo"};

} // namespace

// Callers dereference optionals right after a check, so they rely on control not coming back here
// when the condition is false. The name is built by the caller even when the check passes.
void check(bool condition, std::string_view name, std::source_location where) {
    if (condition)
        return;
    fatal("Precondition failed: " + std::string(name), where);
}

void runSelfTests() {
    struct Row {
        const char* instant;
        double expected;
    };
    // The default record pays 350 over 10:00 to 20:00, which is 36000 seconds. At 14:03 there are
    // 14580 seconds gone, a fraction of 0.405, hence 141.75. The last rows show the full wage held
    // until midnight and then the drop to 0 for the new day.
    static constexpr Row rows[] = {
        {"2026-11-03T09:59:59+08:00", 0},
        {"2026-11-03T10:00:00+08:00", 0},
        {"2026-11-03T10:00:01+08:00", 350.0 / 36000.0},
        {"2026-11-03T14:03:00+08:00", 141.75},
        {"2026-11-03T15:00:00+08:00", 175},
        {"2026-11-03T20:00:00+08:00", 350},
        {"2026-11-03T23:59:00+08:00", 350},
        {"2026-11-04T00:00:00+08:00", 0},
    };
    // Declared outside the loop so that the starting zone is put back once, after the last machine
    // zone.
    ProcessZoneGuard zone;
    for (std::string_view machineZone : machineZones) {
        zone.set(machineZone);
        for (const Row& row : rows) {
            const double value = SalarySettings::default_.value(instant(row.instant));
            // A tolerance is needed because 350 times (1 / 36000) and 350 / 36000 may round
            // differently in the last bit.
            check(std::fabs(value - row.expected) < 1e-7, "default earnings at " +
                                                              std::string(row.instant) + " in " +
                                                              std::string(machineZone));
            // No tolerance here: the fraction is clamped to 0...1 before the multiplication, so
            // the result cannot pass the wage even by rounding.
            check(value >= 0 && value <= 350,
                  "default earnings within 0...350 at " + std::string(row.instant));
        }
    }
    printPass("Shanghai salary boundaries, midnight reset, timezone independence, bounds");
}

void runSalaryTests() {
    // Gives 800 from minute 540 to minute 1020. The window is 8 hours, so 13:00 is exactly half of
    // it and the results below can be compared with ==.
    const SalarySettings s800 = parsed("800", "09:00", "17:00");

    check(s800.value(beijing("08:59:59")) == 0, "s800 earns 0 before the start");
    check(s800.value(beijing("13:00:00")) == 400, "s800 earns 400 at 13:00");
    check(s800.value(beijing("17:00:01")) == 800, "s800 earns 800 after the end");

    // 350.5 and its half 175.25 are both exact in binary, so rounding to cents in parse leaves
    // nothing to tolerate.
    const SalarySettings half = parsed("350.50", "10:00", "20:00");
    check(half.value(beijing("15:00:00")) == 175.25, "350.50 earns 175.25 at the midpoint");
    check(half.label(beijing("15:00:00")) == "已赚 175.25 rmb", "350.50 midpoint label");

    // Zero is a legal wage and must parse, unlike an empty text.
    const SalarySettings zero = parsed("0", "10:00", "20:00");
    check(zero.value(beijing("15:00:00")) == 0, "a zero wage earns 0");

    // Each of these fails the plain digit scan before any conversion to double: no leading digit
    // in the first four, three decimals in "1.234", and in "1e999" an "e" where only a point may
    // follow the digits.
    for (std::string_view wage : {"", "NaN", "inf", "-1", "1.234", "1e999"})
        check(!SalarySettings::parse(wage, "10:00", "20:00").has_value(),
              "the wage \"" + std::string(wage) + "\" is rejected");

    // The first two pairs are well-formed times in the wrong order (600 and 600, then 1320 and
    // 360). The others break the form: hour above 23, minute above 59, four bytes instead of five,
    // letters. Only the rejection is tested, not which InputError comes back.
    static constexpr std::pair<const char*, const char*> badTimes[] = {
        {"10:00", "10:00"}, {"22:00", "06:00"}, {"24:00", "25:00"},
        {"09:60", "17:00"}, {"9:00", "17:00"},  {"aa:bb", "20:00"},
    };
    for (const auto& [start, end] : badTimes)
        check(!SalarySettings::parse("350", start, end).has_value(),
              "the times " + std::string(start) + "-" + std::string(end) + " are rejected");

    const std::string encoded = s800.encode();
    check(!encoded.empty(), "s800 encodes to JSON");
    // Exact equality is fair here because encode writes the wage in its shortest round-trip form.
    check(SalarySettings::restored(encoded) == s800, "s800 survives a JSON round trip");

    // This is not JSON at all, so it already fails in decode.
    check(SalarySettings::restored(Bytes("bad")) == SalarySettings::default_,
          "corrupt bytes restore the default");
    // This one decodes and is turned down by valid, both for the negative wage and for a start
    // equal to the end.
    check(SalarySettings::restored(Bytes(R"({"dayWage":-1,"startMinute":600,"endMinute":600})")) ==
              SalarySettings::default_,
          "an invalid record restores the default");
    check(SalarySettings::restored(std::nullopt) == SalarySettings::default_,
          "no data restores the default");

    {
        ScratchSuite suite("com.plotbench.tests.");
        std::shared_ptr<KeyValueStore> store = suite.open();

        check(s800.save(*store), "s800 is saved to the private store");
        check(SalarySettings::load(*store) == s800, "s800 loads back");
        // The draft takes its texts from the loaded record. Editing draft.wage changes only the
        // draft until validated yields a record and that record is saved.
        SalaryDraft draft(SalarySettings::load(*store));
        draft.wage = "900";
        check(SalarySettings::load(*store) == s800, "an unsaved draft leaves the store unchanged");

        const auto edited = draft.validated();
        check(edited.has_value(), "the edited draft validates");
        check(edited->save(*store), "the edited record is saved");
        // Loaded again from the store so that the comparison covers what was written, not the
        // object in memory. Minutes 540 and 1020 show that the untouched time texts came through
        // unchanged.
        const SalarySettings reloaded = SalarySettings::load(*store);
        check(reloaded == *edited && reloaded == SalarySettings{900, 540, 1020},
              "the edited record loads back");
        check(reloaded.value(beijing("13:00:00")) == 450, "900 earns 450 at 13:00");
        // Releases the store before suite removes its data at the end of the block.
        store.reset();
    }

    {
        // The record was parsed before the zone changes, so this tests that value itself ignores
        // the process zone.
        ProcessZoneGuard zone;
        for (std::string_view machineZone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
            zone.set(machineZone);
            check(s800.value(beijing("13:00:00")) == 400,
                  "s800 earns 400 at 13:00 in " + std::string(machineZone));
        }
    }

    printPass("custom 800/09–17, 350.50 midpoint, zero, invalid wage/time/order, JSON corrupt "
              "fallback, save/roundtrip/draft cancellation, Shanghai timezone");
}

void runStartupTests() {
    ScratchSuite suite("com.plotbench.startup.tests.");
    std::shared_ptr<KeyValueStore> store = suite.open();

    // A session takes its settings from the store when it is constructed, so the checks below
    // build a new one after each change to the store.
    check(!SalarySession(store).settings().has_value(), "an empty store has no settings");

    const SalaryDraft blank{std::optional<SalarySettings>()};
    check(blank.wage.empty() && blank.start.empty() && blank.end.empty(),
          "the first draft is blank");
    check(!blank.validated().has_value(), "the blank draft does not validate");

    // The flag sits under another key, and only a valid record under SalarySettings::key opens the
    // gate.
    check(store->setBool("setupComplete", true), "the flag is stored");
    check(!SalarySession(store).settings().has_value(), "a flag alone is no configuration");

    // One text that is not JSON, one with a negative wage, one with start equal to end.
    // SalarySettings::load would replace each with the default; the session must instead report no
    // settings.
    for (const char* bytes : {"bad", R"({"dayWage":-1,"startMinute":600,"endMinute":1200})",
                              R"({"dayWage":350,"startMinute":600,"endMinute":600})"}) {
        check(store->setBlob(SalarySettings::key, bytes), "the stored bytes are written");
        check(!SalarySession(store).settings().has_value(),
              "the stored bytes " + std::string(bytes) + " are no configuration");
    }

    // Clears the last bad bytes so that the refused save below starts from a key with nothing
    // under it.
    check(store->remove(SalarySettings::key), "the stored record is removed");
    {
        SalarySession session(store);
        check(!session.save(SalarySettings{-1, 600, 1200}), "an invalid save is refused");
        check(!session.settings().has_value(), "a refused save leaves no settings");
        check(!SalarySettings::loadValid(*store).has_value(), "a refused save writes nothing");
    }

    const SalarySettings s800 = parsed("800", "09:00", "17:00");
    // Stays alive to the end of the function, so the later zero wage replaces settings it already
    // holds.
    SalarySession session(store);
    check(session.save(s800), "a valid save succeeds");
    check(session.settings() == s800, "a valid save adopts the record");

    // A second session has nothing from the first in memory, so equality here shows that the
    // record came from the store.
    check(SalarySession(store).settings() == s800, "a new session starts with the saved record");

    SalaryDraft draft(s800);
    draft.wage = "999";
    check(SalarySettings::loadValid(*store) == s800, "an unsaved draft leaves the store unchanged");

    // A stored zero wage must count as a configuration. The comparison below fails on an empty
    // optional, so zero cannot pass for "nothing stored".
    const SalarySettings zero = parsed("0", "09:00", "17:00");
    check(session.save(zero), "a zero wage is saved");
    check(SalarySettings::loadValid(*store) == zero, "the zero wage loads back");

    // The session above has its own shared pointer to the store. It is declared after suite, so it
    // is destroyed first and the store is let go before the suite is removed.
    store.reset();
    printPass("startup missing/corrupt/invalid/flag-only blocked, first draft blank/required, "
              "invalid save gate closed, valid and zero save/reload, existing config "
              "compatible, cancel draft unchanged");
}

void runAnimationTests() {
    HoeAnimation fresh;
    fresh.reset(100);
    check(!fresh.feedbackAge(100).has_value(), "no feedback right after a reset");

    HoeAnimation ticks;
    ticks.reset(100);
    int reported = 0;
    // 25 ticks of 0.12 s cover three cycles of eight frames and the first frame of a fourth. The
    // impact belongs to frame 4, 0.48 s into a cycle.
    for (int k = 0; k <= 24; ++k) {
        // Computed from k rather than by adding 0.12 each time, so rounding errors do not pile up
        // near the frame boundaries.
        const double t = 100 + k * 0.12;
        const bool impact = ticks.advance(t);
        check(ticks.frame == k % 8,
              "frame " + std::to_string(k % 8) + " at tick " + std::to_string(k));
        check(impact == (k == 4 || k == 12 || k == 20),
              "impact reported only at ticks 4, 12, 20 (tick " + std::to_string(k) + ")");
        if (impact) {
            ++reported;
            check(ticks.feedbackAge(t) == 0.0, "feedback age 0 at a reported impact");
        }
    }
    check(reported == 3, "three impacts in 25 ticks");

    HoeAnimation late;
    late.reset(10);
    // 0.35 s is 2.9 frames, so frame 2 shows and the impact at 10.48 is still ahead.
    check(!late.advance(10.35) && late.frame == 2, "frame 2 and no impact at 10.35");
    // 0.61 s is just past five frames. Frame 4 was skipped, yet its impact must still be reported,
    // with an age counted from 10.48 and not from this tick. The age is compared with ==, so
    // arithmetic that ends one bit away from 0.13 fails.
    check(late.advance(10.61) && late.frame == 5, "a late tick reports the impact");
    check(late.feedbackAge(10.61) == 0.13, "feedback age 0.13 at the late tick");
    check(!late.advance(10.61), "an impact is reported once");
    // Feedback lasts 0.6 s from the impact at 10.48, and the end point 11.08 is already outside.
    check(late.feedbackAge(11.079).has_value(), "feedback still shows at 11.079");
    check(!late.feedbackAge(11.08).has_value(), "feedback expired at 11.08");

    // 96.3 s is 100 cycles of 0.96 s plus 0.3 s, hence frame 2. The latest impact was at 105.52,
    // 0.78 s ago and past the feedback time, so neither it nor the missed ones before it may be
    // reported.
    check(!late.advance(106.3) && late.frame == 2, "a stale impact after a gap is not reported");
    check(!late.feedbackAge(106.3).has_value(), "no feedback for a stale impact");
    // The impact at 106.48 is only 0.02 s old, so reporting resumes after the gap.
    check(late.advance(106.5) && late.frame == 4, "the next fresh impact is reported");
    check(!late.advance(106.5), "the fresh impact is reported once");

    HoeAnimation again;
    again.reset(500);
    check(!again.advance(500) && again.frame == 0, "frame 0 and no impact at the reset time");
    check(!again.feedbackAge(500).has_value(), "no feedback at the reset time");

    HoeAnimation early;
    early.reset(50);
    check(!early.advance(49) && early.frame == 0, "a time before the start counts as the start");

    printPass("elapsed farm .12s frames/.96s cycle, dropped ticks, one latest impact/no backlog, "
              "feedback expiry, reset");
}

void runFishingTests() {
    using Stage = FishingSample::Stage;
    using Point = FishingSample::Point;
    const Instant entry = 10000;
    FishingCycle cycle(entry);
    // Times in this function are seconds after entry, even after the reset near the end. They jump
    // forwards and backwards, so a sample may depend only on its instant and the cycle's start,
    // not on earlier samples.
    const auto at = [&](double t) { return cycle.sample(entry + t); };
    const auto distance = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // Both helpers fail on a missing point. This one bounds the straight distance, the next one
    // bounds each axis on its own.
    const auto near = [&](const std::optional<Point>& p, Point expected, double tolerance) {
        return p.has_value() && distance(*p, expected) < tolerance;
    };
    const auto within = [](const std::optional<Point>& p, Point expected, double tolerance) {
        return p.has_value() && std::fabs(p->x - expected.x) < tolerance &&
               std::fabs(p->y - expected.y) < tolerance;
    };

    // The checks down to 21.05 walk through one catch. A stage owns its first instant and not its
    // last, so 19.999 still waits while 20 is already lifting.
    check(at(19.999).stage() == Stage::waiting && !at(19.999).fish(), "waiting before 20 s");
    check(at(20).stage() == Stage::lifting && at(20).phase() == 0, "lifting at 20 s, phase 0");
    check(at(20.18).stage() == Stage::reeling && at(20.18).lift() == 1, "reeling at 20.18");
    check(at(20.38).stage() == Stage::depositing && !at(20.38).fishHooked(),
          "depositing, unhooked at 20.38");
    // y grows downwards, so a larger y is lower on the screen.
    check(at(20.5).fish().has_value() && at(20.5).fish()->y > at(20.5).hook().y,
          "the falling fish lies below the hook at 20.5");
    check(!at(20.649).rewardAge().has_value(), "no reward at 20.649");
    check(!at(20.65).fish() && at(20.65).rewardAge() == 0.0 && at(20.65).splash(),
          "fish gone, reward 0 and splash at 20.65");
    check(at(20.75).stage() == Stage::recasting && !at(20.75).fish(), "empty recast at 20.75");
    check(at(20.85).hook().x == FishingSample::pool.x && at(20.85).lift() == 0,
          "hook back at the pool and rod down at 20.85");

    // The reward runs 0.6 s from 20.65, longer than the recast, which ends at 21.05. For the last
    // 0.2 s it therefore overlaps the waiting stage.
    check(at(21.249).rewardAge().has_value() && !at(21.25).rewardAge().has_value(),
          "the reward expires at 21.25");
    check(at(21.05).stage() == Stage::waiting && !at(21.05).fish() &&
              at(21.05).rewardAge().has_value(),
          "waiting with the reward still showing at 21.05");
    check(at(22.6).stage() == Stage::waiting, "waiting at 22.6");
    check(at(40).stage() == Stage::lifting && at(40).phase() == 0, "lifting at 40 s, phase 0");
    // 3650 is 182 periods of 20 s plus 10 s, the middle of a wait; 3660 starts a catch again.
    check(at(3650).stage() == Stage::waiting && !at(3650).rewardAge(),
          "waiting without reward at 3650");
    check(at(3660).stage() == Stage::lifting, "lifting at 3660");

    const Point end = FishingSample::depositPosition(1);
    check(std::fabs(end.x - FishingSample::bucketMouth.x) < 1e-9 &&
              end.y == FishingSample::bucketMouth.y,
          "the drop ends at the bucket mouth");
    // Carries the last height through the loop so that each of the 101 points is compared with the
    // one before it.
    double previousY = FishingSample::release.y;
    for (int i = 0; i <= 100; ++i) {
        const Point p = FishingSample::depositPosition(i / 100.0);
        check(p.x >= 44 && p.x < 46, "the drop sways within 44..46");
        check(i == 0 ? p.y == FishingSample::release.y : p.y >= previousY, "the drop never rises");
        previousY = p.y;
    }

    // Samples 10 microseconds before and exactly at each boundary, so a stage whose end does not
    // meet the next one's start shows up as a jump.
    for (double boundary : {20.18, 20.38, 20.65, 20.85, 21.05}) {
        const FishingSample before = at(boundary - 1e-5);
        const FishingSample on = at(boundary);
        check(distance(before.hook(), on.hook()) < 0.001,
              "the hook is continuous at " + std::to_string(boundary));
        check(std::fabs(before.lift() - on.lift()) < 0.001,
              "the lift is continuous at " + std::to_string(boundary));
    }

    // Phase and reward age are compared with == on instants up to about 30000, where sums such as
    // base + 0.65 are rounded. The cycle must absorb that rounding, or a catch would start or pay
    // slightly off its boundary.
    for (int k = 1; k <= 1000; ++k) {
        const double base = 20.0 * k;
        check(at(base).stage() == Stage::lifting && at(base).phase() == 0,
              "lifting with phase 0 at 20k, k = " + std::to_string(k));
        check(at(base + 0.65).rewardAge() == 0.0,
              "reward age 0 at 20k + 0.65, k = " + std::to_string(k));
        check(at(base + 0.75).stage() == Stage::recasting && !at(base + 0.75).fish(),
              "empty recast at 20k + 0.75, k = " + std::to_string(k));
        check(at(base + 1.05).stage() == Stage::waiting,
              "waiting at 20k + 1.05, k = " + std::to_string(k));
    }

    // Start, middle and end of the lift, then middle and end of the reel. Halfway in time is
    // halfway in space, as (60, 37.5) lies midway between (65, 49) and (55, 26), so any easing has
    // to be symmetric about its middle.
    static constexpr std::pair<double, Point> hooked[] = {
        {20, {65, 49}},        {20.09, {60, 37.5}}, {20.18, {55, 26}},
        {20.28, {49.5, 30.5}}, {20.38, {44, 35}},
    };
    for (const auto& [t, expected] : hooked)
        check(within(at(t).fish(), expected, 1e-8),
              "the fish follows the hook at " + std::to_string(t));

    // The middle of the drop, which runs from 20.38 to 20.65.
    const FishingSample detached = at(20.515);
    check(within(detached.fish(), {45.5, 39.75}, 1e-8) &&
              detached.fish()->y - detached.hook().y > 4,
          "the detached fish falls below the hook at 20.515");
    // The presence test comes first because && stops there, which keeps the dereference on its
    // right from touching an empty optional.
    check(at(20.37999).fish().has_value() && near(at(20.38).fish(), *at(20.37999).fish(), 0.001),
          "the fish is continuous at the release");
    check(near(at(20.64999).fish(), FishingSample::bucketMouth, 0.002),
          "the fish reaches the bucket mouth");
    // The middle of the way back, from 20.65 to 20.85. The hook is wrapped in an optional only so
    // that it fits the helper.
    check(within(std::optional<Point>(at(20.75).hook()), {54.5, 30}, 1e-8) && !at(20.75).fish(),
          "the empty hook arcs back at 20.75");

    check(!at(20.649999).rewardAge().has_value(), "no reward at 20.649999");
    check(at(20.65).rewardAge() == 0.0, "reward age exactly 0 at 20.65");
    check(at(21.249999).rewardAge().has_value(), "reward at 21.249999");
    check(!at(21.25).rewardAge().has_value(), "no reward at 21.25");

    int first = -1;
    int last = -1;
    int count = 0;
    // Steps through a full 20 s period in hundredths. The reward shows from i = 65 to i = 124,
    // which is 60 samples; last - first being one less than the count proves there is no gap
    // between them.
    for (int i = 0; i < 2000; ++i) {
        if (at(20 + i / 100.0).rewardAge()) {
            if (first < 0)
                first = i;
            last = i;
            ++count;
        }
    }
    check(count == 60 && last - first == 59, "one reward window of 60 consecutive samples");

    // The first catch is now due at 4020, a whole period after the reset. An instant before the
    // new start, such as 3999, counts as waiting.
    cycle.reset(entry + 4000);
    check(at(4019.999).stage() == Stage::waiting, "waiting just before the first catch");
    check(at(4020).stage() == Stage::lifting, "the first catch 20 s after the reset");
    check(at(3999).stage() == Stage::waiting, "an instant before the reset waits");

    printPass("fast 1.05s eased fishing, 20s boundaries x1000, reset/no catch-up, hooked "
              "tracking, bucket endpoint, detached drop, empty recast, one reward/expiry, "
              "continuous endpoints");
}

void runSceneStyleTests() {
    using namespace sceneStyle;
    check(allCases.size() == 2, "two scene styles");
    check(restored(std::string_view("farm")) == SceneStyle::farm, "farm restores as farm");
    check(restored(std::string_view("fishing")) == SceneStyle::fishing,
          "fishing restores as fishing");
    check(restored(std::nullopt) == SceneStyle::farm, "no text restores as farm");
    for (std::string_view text : {"mining", "unknown", ""}) {
        std::string name(1, '"');
        name.append(text).append("\" restores as farm");
        check(restored(text) == SceneStyle::farm, name);
    }

    ScratchSuite suite("com.plotbench.style.tests.");
    std::shared_ptr<KeyValueStore> store = suite.open();
    check(load(*store) == SceneStyle::farm, "a fresh store loads farm");
    // Falling back to farm must not store farm, or an untouched store could no longer be told from
    // one where it was chosen.
    check(!store->contains(storeKey), "loading writes nothing");

    for (std::string_view text : {"mining", "unknown", ""}) {
        check(store->setText(storeKey, text), "the text is stored");
        check(load(*store) == SceneStyle::farm, "an unknown style loads farm");
        // The fallback affects only the returned style; a text such as "mining" stays in the store
        // as it was.
        check(store->text(storeKey) == std::string(text), "loading keeps the unknown text");
    }

    for (SceneStyle style : allCases) {
        check(store->setText(storeKey, rawValue(style)), "the style is stored");
        // Flushed before the suite is opened a second time, so that the reopened store has the new
        // text to read while the first store is still open.
        check(store->synchronize(), "the store is flushed to disk");
        std::shared_ptr<KeyValueStore> reopened = suite.open();
        check(load(*reopened) == style, "the saved style loads");
        check(load(*reopened) == style, "the saved style loads again");
        check(reopened->text(storeKey) == std::string(rawValue(style)),
              "the stored text is the raw value");
    }

    // Drops the last store on the suite before the guard removes it; each reopened one ended with
    // its loop pass.
    store.reset();
    printPass("fresh nil/invalid/legacy default farm; saved farm/fishing persist on reload; "
              "read-only restoration, no forced fishing migration");
}

// The groups run in sequence, and a failed check in one keeps the later ones from running.
void runAllModelSelfChecks() {
    runSelfTests();
    runSalaryTests();
    runStartupTests();
    runAnimationTests();
    runFishingTests();
    runSceneStyleTests();
}

} // namespace furrowkin
