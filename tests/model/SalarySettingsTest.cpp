/*
 * Checks how wage and time texts become a SalarySettings record, and how that record turns into an
 * accrued value, a label, encoded JSON and a SalaryDraft. Parse results pass through outcome(), so
 * that one comparison covers both a record and an error. Accrual tests build their instants with
 * beijing(), which fixes the offset and leaves the machine zone out of the input. Some tests
 * change the process time zone or the C locale, which all tests in the process share, and put them
 * back afterwards.
 */
#include "model/SalarySettings.h"

#include "model/SalaryDraft.h"
#include "platform/core/Iso8601.h"
#include "platform/core/ProcessTimeZone.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <variant>

namespace furrowkin {
namespace {

// A text that does not parse is recorded as a failure and yields instant 0, so the calling test
// goes on instead of reading an empty result.
Instant at(const std::string& text) {
    const auto parsed = parseIso8601(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(0);
}

/// An instant in Beijing time on a given day, "YYYY-MM-DD", "HH:mm:ss[.fff]".
Instant beijing(const std::string& date, const std::string& time) {
    return at(date + "T" + time + "+08:00");
}

using Outcome = std::variant<SalarySettings, InputError>;

// Folds the expected into a variant. Variants holding different alternatives never compare equal,
// so a record cannot match an error by accident.
Outcome outcome(const std::expected<SalarySettings, InputError>& result) {
    if (result)
        return *result;
    return result.error();
}

// The three texts are passed to parse as a user would type them; expected holds either the
// resulting record or the single error to report.
struct ParseCase {
    std::string wage;
    std::string start;
    std::string end;
    Outcome expected;
};

// GoogleTest finds this overload by argument lookup and uses it to describe a case. The wage is
// cut to 40 bytes because some cases hold hundreds of digits.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.wage.substr(0, 40) << "\" \"" << c.start << "\" \"" << c.end << '"';
}

class SalaryParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SalaryParse, GivesTheRecordOrTheFirstError) {
    const ParseCase& c = GetParam();
    const Outcome got = outcome(SalarySettings::parse(c.wage, c.start, c.end));
    EXPECT_EQ(got, c.expected);
    // Besides matching the table, an accepted record must pass valid(), which ties the rules of
    // parse to those of the record itself.
    if (const auto* record = std::get_if<SalarySettings>(&got)) {
        EXPECT_TRUE(record->valid());
    }
}

constexpr InputError wage = InputError::wage;
constexpr InputError timeError = InputError::time;
constexpr InputError order = InputError::order;

const std::string ideographicSpace = "\u3000";
const std::string noBreakSpace = "\u00A0";

// Times become minutes since midnight: "09:00" is 9 × 60 = 540, "17:00" is 1020 and "23:59" is
// 1439, the last minute of the day. In the precedence cases several inputs are wrong at once. For
// example "abc", "9:00", "08:00" has a bad wage and a start without its leading zero, and only the
// wage error comes back.
INSTANTIATE_TEST_SUITE_P(
    Cases, SalaryParse,
    ::testing::Values(
        // Accepted wages, with every kind of white space around them.
        ParseCase{"0.5", "10:00", "20:00", SalarySettings{0.5, 600, 1200}},
        ParseCase{"0.50", "10:00", "20:00", SalarySettings{0.5, 600, 1200}},
        ParseCase{"007", "10:00", "20:00", SalarySettings{7, 600, 1200}},
        ParseCase{" 800 ", "09:00", "17:00", SalarySettings{800, 540, 1020}},
        ParseCase{"800\n", "09:00", "17:00", SalarySettings{800, 540, 1020}},
        ParseCase{"\t800\r\n\v\f", "09:00", "17:00", SalarySettings{800, 540, 1020}},
        ParseCase{ideographicSpace + "800" + ideographicSpace, "09:00", "17:00",
                  SalarySettings{800, 540, 1020}},
        ParseCase{noBreakSpace + "800" + noBreakSpace, noBreakSpace + "09:00",
                  "17:00" + ideographicSpace, SalarySettings{800, 540, 1020}},
        ParseCase{"\u0085\u2028800\u2029\u2003\u202F\u205F\u1680", "09:00", "17:00",
                  SalarySettings{800, 540, 1020}},
        ParseCase{"1", "00:00", "23:59", SalarySettings{1, 0, 1439}},
        // Rejected wages.
        ParseCase{"800.", "09:00", "17:00", wage}, ParseCase{".5", "09:00", "17:00", wage},
        ParseCase{"1,000", "09:00", "17:00", wage}, ParseCase{"+1", "09:00", "17:00", wage},
        ParseCase{"8 00", "09:00", "17:00", wage}, ParseCase{"0x10", "09:00", "17:00", wage},
        ParseCase{"\uFF18\uFF10\uFF10", "09:00", "17:00", wage}, // full-width digits
        ParseCase{"800\u200B", "09:00", "17:00", wage},          // zero width is no space
        ParseCase{"\xFF"
                  "800",
                  "09:00", "17:00", wage}, // malformed UTF-8
        ParseCase{"1.005", "09:00", "17:00", wage},
        ParseCase{ideographicSpace, "09:00", "17:00", wage},
        ParseCase{std::string(400, '9'), "09:00", "17:00", wage},
        ParseCase{"1" + std::string(307, '0'), "09:00", "17:00", wage}, // above DBL_MAX / 100
        // Times.
        ParseCase{"350", "09:00:00", "17:00", timeError},
        ParseCase{"350", "09.00", "17:00", timeError},
        ParseCase{"350", "\uFF10\uFF19:00", "17:00", timeError},
        ParseCase{"350", "09:00", "17:0", timeError}, ParseCase{"350", "09:00", "23:60", timeError},
        ParseCase{"350", "0 9:00", "17:00", timeError},
        // Precedence: wage before time before order.
        ParseCase{"abc", "9:00", "08:00", wage}, ParseCase{"350", "9:00", "08:00", timeError},
        ParseCase{"350", "10:00", "25:00", timeError}, ParseCase{"350", "17:00", "09:00", order},
        ParseCase{"350", "23:59", "00:00", order}));

TEST(SalaryParseLimits, ALargeWageIsKeptAndStaysValid) {
    // The largest accepted wage, written out in full: DBL_MAX / 100 is an integer.
    char digits[400];
    // The value is about 1.8e306, so its 307 digits and the terminator fit in the buffer.
    std::snprintf(digits, sizeof digits, "%.0f", DBL_MAX / 100);
    const auto result = SalarySettings::parse(digits, "10:00", "20:00");
    ASSERT_TRUE(result.has_value());
    // The comparison is exact: reading the full digits back must give the very same double, with
    // no rounding loss at the limit.
    EXPECT_EQ(result->dayWage, DBL_MAX / 100);
    EXPECT_TRUE(result->valid());
}

TEST(SalaryParseLimits, EveryCentAmountGivesTheNearestDouble) {
    for (int cents = 0; cents <= 200000; ++cents) {
        // The remainder is padded to two digits: 1205 cents gives "12", ".", "0" and "5", so
        // "12.05". Without the padding it would read "12.5", a different amount.
        const std::string text = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                                 std::to_string(cents % 100);
        const auto result = SalarySettings::parse(text, "10:00", "20:00");
        ASSERT_TRUE(result.has_value()) << text;
        // Exact equality rules out a parser that builds the number in steps and ends one bit away
        // from the nearest double.
        ASSERT_EQ(result->dayWage, std::stod(text)) << text;
    }
}

TEST(SalaryParseLimits, AMegabyteOfPastedTextIsHandled) {
    const std::size_t megabyte = 1 << 20;
    // Each text is refused as a wage for its own reason: too large a number, no digits, only
    // points, too large with a decimal, and far too many decimals.
    for (const std::string& text :
         {std::string(megabyte, '1'), std::string(megabyte, 'x'), std::string(megabyte, '.'),
          std::string(megabyte, '1') + ".5", "1." + std::string(megabyte, '5')}) {
        EXPECT_EQ(outcome(SalarySettings::parse(text, "10:00", "20:00")), Outcome(wage));
    }
    std::string padded;
    // An ideographic space takes three bytes in UTF-8, so a third of a megabyte of them fills
    // about one megabyte.
    for (std::size_t i = 0; i < megabyte / 3; ++i)
        padded += ideographicSpace;
    // The right-hand side is built before the append, so the result is spaces, "800", then the
    // same spaces again, about two megabytes in all.
    padded += "800" + padded;
    EXPECT_EQ(outcome(SalarySettings::parse(padded, "09:00", "17:00")),
              Outcome(SalarySettings{800, 540, 1020}));
}

TEST(SalarySettingsRules, ValidityAndTimeText) {
    // This is the highest wage that valid() accepts. The nextafter case below is the next double
    // up and must already fail.
    const double largest = std::numeric_limits<double>::max() / 100;
    struct Case {
        SalarySettings record;
        bool valid;
    };
    // Both minutes must lie in 0 to 1439 and the start must come strictly before the end, so 600
    // to 600 is refused as well as 700 to 600.
    const Case cases[] = {
        {SalarySettings::default_, true}, {{0, 0, 1439}, true},
        {{largest, 600, 1200}, true},     {{std::nextafter(largest, INFINITY), 600, 1200}, false},
        {{-1, 600, 1200}, false},         {{-0.01, 600, 1200}, false},
        {{NAN, 600, 1200}, false},        {{INFINITY, 600, 1200}, false},
        {{350, 600, 600}, false},         {{350, 700, 600}, false},
        {{350, -1, 600}, false},          {{350, 600, 1440}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.dayWage);
        EXPECT_EQ(c.record.valid(), c.valid) << c.record.startMinute << "-" << c.record.endMinute;
    }
    // Every minute of the day must survive the trip to text and back.
    for (std::int64_t m = 0; m < 1440; ++m)
        ASSERT_EQ(SalarySettings::minute(SalarySettings::timeText(m)), m);
    EXPECT_EQ(SalarySettings::timeText(540), "09:00");
    EXPECT_EQ(SalarySettings::timeText(0), "00:00");
    // Hours are neither wrapped nor capped: 6000 / 60 gives 100, so the text grows to three hour
    // digits.
    EXPECT_EQ(SalarySettings::timeText(6000), "100:00");
    // The length and the colon are right here, but a space in place of a digit still gives no
    // minute.
    EXPECT_EQ(SalarySettings::minute(" 9:00"), std::nullopt);
}

TEST(SalaryMessages, AreTheFixedTexts) {
    EXPECT_EQ(message(InputError::wage), "日薪须为非负有限数字，最多两位小数（0 元合法）。");
    EXPECT_EQ(message(InputError::time), "时间请使用 24 小时制 HH:mm，例如 09:00。");
    EXPECT_EQ(message(InputError::order), "下班时间须晚于上班时间；本版仅支持同日班次。");
}

/// Accrual of three records at instants that the built-in suites do not use, on
/// days on which the machine zones switch between summer and winter time.
TEST(SalaryAccrual, IsTheSameInEveryMachineZone) {
    struct Case {
        SalarySettings settings;
        const char* date;
        const char* time;
        double expected;
    };
    const SalarySettings s800{800, 540, 1020};
    // The s800 shift lasts 480 minutes, or 28800 seconds. At 09:30 there are 1800 seconds elapsed,
    // so 800 × 1800 / 28800 = 50. From the end of the shift the value stays at the full wage, and
    // after midnight it starts from 0 again. The invalid records use the default 350 from 10:00 to
    // 20:00: 15:00 is halfway, giving 175.
    const Case cases[] = {
        {s800, "2026-03-08", "09:30:00", 50},
        {s800, "2026-03-08", "16:59:59", 800 * (28799.0 / 28800.0)},
        {s800, "2026-11-01", "17:00:00", 800},
        {s800, "2026-11-01", "23:59:59.999", 800},
        {s800, "2026-11-02", "00:00:00", 0},
        {s800, "2026-07-01", "09:00:00", 0},
        {{1000, 0, 1439}, "2026-07-01", "11:59:30", 1000 * (43170.0 / 86340.0)},
        // An invalid record accrues like the default one.
        {{-5, 600, 1200}, "2026-07-01", "15:00:00", 175},
        {{350, 600, 600}, "2026-07-01", "12:00:00", 350 * (7200.0 / 36000.0)},
    };
    for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
        // The zone belongs to the whole process. The checks in the loop are EXPECT, not ASSERT, so
        // a failing case cannot leave the test before the zone is restored.
        const auto previous = setProcessTimeZone(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.date + " " + c.time);
            // Values are compared exactly, so the expected products above take the fraction first
            // and then multiply by the wage, as the accrual must.
            EXPECT_EQ(c.settings.value(beijing(c.date, c.time)), c.expected);
        }
        restoreProcessTimeZone(previous);
    }
}

TEST(SalaryAccrual, TheFractionIsTakenBeforeTheWage) {
    // At these instants wage × elapsed ÷ length lands on the other side of a half
    // cent than wage × (elapsed ÷ length); the label must show the latter.
    struct Case {
        double wage;
        const char* time;
        const char* label;
    };
    // Each case sits at a half cent. For 0.15 at 11:40, 6000 of 36000 seconds have passed, and
    // 0.15 / 6 is 0.025, halfway between 0.02 and 0.03. The last bit of the double then decides
    // the label, so regrouping the arithmetic changes what is shown.
    const Case cases[] = {
        {0.15, "11:40:00", "已赚 0.02 rmb"},
        {0.36, "10:08:20", "已赚 0.00 rmb"},
        {0.92, "13:45:00", "已赚 0.35 rmb"},
        {0.99, "10:33:20", "已赚 0.05 rmb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wage);
        const SalarySettings settings{c.wage, 600, 1200};
        EXPECT_EQ(settings.label(beijing("2026-11-03", c.time)), c.label);
    }
}

TEST(SalaryAccrual, LabelsAndOddInstants) {
    const SalarySettings settings = SalarySettings::default_;
    // Before the shift the label shows zero, and after it the whole wage.
    EXPECT_EQ(settings.label(beijing("2026-11-03", "08:00:00")), "已赚 0.00 rmb");
    EXPECT_EQ(settings.label(beijing("2026-11-03", "21:00:00")), "已赚 350.00 rmb");
    // Large amounts are written out in full, without grouping or an exponent.
    EXPECT_EQ(SalarySettings({1e9, 600, 1200}).label(beijing("2026-11-03", "21:00:00")),
              "已赚 1000000000.00 rmb");
    // A stored negative zero shows as zero, never as "-0.00".
    EXPECT_EQ(SalarySettings({-0.0, 600, 1200}).label(beijing("2026-11-03", "15:00:00")),
              "已赚 0.00 rmb");
    // An instant that is not finite accrues nothing. Positive infinity is not taken as a time
    // after the shift, which would give the full wage.
    EXPECT_EQ(settings.value(NAN), 0);
    EXPECT_EQ(settings.value(INFINITY), 0);
}

/// Switches the C locale to one with a decimal comma; fails when it is missing.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing locale cannot
        // pass unnoticed under the plain C locale.
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing; run scripts/bootstrap";
        ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
        // Loading the locale is not proof enough. The probe shows that printf-style formatting
        // really writes a comma, without which the test would show nothing.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.2f", 1.5);
        ASSERT_STREQ(probe, "1,50") << "the locale does not use a decimal comma";
    }
    // The locale is process-wide, so leaving it set would put decimal commas into the number
    // formatting of later tests.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(GermanLocale, NumbersKeepTheirPoint) {
    const auto settings = SalarySettings::parse("350.50", "10:00", "20:00");
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->dayWage, 350.5);
    // At 15:00 half of the ten-hour shift is over, so 350.50 gives 175.25.
    EXPECT_EQ(settings->label(beijing("2026-11-03", "15:00:00")), "已赚 175.25 rmb");
    // A comma is refused even where the locale uses it as the decimal sign.
    EXPECT_FALSE(SalarySettings::parse("350,50", "10:00", "20:00").has_value());
    EXPECT_EQ(SalaryDraft(*settings).wage, "350.50");
    // The comparison fixes the key order and the number format of the encoded text, and the next
    // check reads the same text back.
    EXPECT_EQ(settings->encode(), R"({"dayWage":350.5,"startMinute":600,"endMinute":1200})");
    EXPECT_EQ(SalarySettings::decode(R"({"dayWage":350.5,"startMinute":600,"endMinute":1200})"),
              *settings);
}

TEST(SalaryDraft, FillsTheFieldsAndValidatesThroughParse) {
    // Without a record all three fields are empty. An empty wage is an error, and since the wage
    // comes first, it is the one reported.
    const SalaryDraft none{std::optional<SalarySettings>()};
    EXPECT_EQ(none.wage, "");
    EXPECT_EQ(none.start, "");
    EXPECT_EQ(none.end, "");
    EXPECT_EQ(outcome(none.validated()), Outcome(InputError::wage));

    struct Case {
        SalarySettings settings;
        const char* wage;
        const char* start;
        const char* end;
    };
    // Wages are shown with two decimals. Negative zero is shown as "0.00" and parses to 0, which
    // compares equal to it, so the round trip below still holds.
    const Case cases[] = {
        {SalarySettings::default_, "350.00", "10:00", "20:00"},
        {{350.5, 0, 1439}, "350.50", "00:00", "23:59"},
        {{0, 540, 1020}, "0.00", "09:00", "17:00"},
        {{-0.0, 540, 1020}, "0.00", "09:00", "17:00"},
        {{123456789.01, 540, 1020}, "123456789.01", "09:00", "17:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wage);
        const SalaryDraft draft(c.settings);
        EXPECT_EQ(draft.wage, c.wage);
        EXPECT_EQ(draft.start, c.start);
        EXPECT_EQ(draft.end, c.end);
        // What the window shows for a valid record is what parse accepts for it.
        EXPECT_EQ(outcome(draft.validated()), Outcome(c.settings));
    }

    SalaryDraft edited(SalarySettings{800, 540, 1020});
    const SalaryDraft copy = edited;
    // "9:00" is wrong both as a wage and as a start time. The wage error hides the time error
    // until the wage is corrected.
    edited.wage = "9:00";
    edited.start = "9:00";
    EXPECT_EQ(outcome(edited.validated()), Outcome(InputError::wage));
    edited.wage = "900";
    EXPECT_EQ(outcome(edited.validated()), Outcome(InputError::time));
    // Failed validation leaves the typed text as it was, so it can still be edited.
    EXPECT_EQ(edited.start, "9:00");
    // The copy was taken before the edits and has texts of its own, so it keeps the original wage.
    EXPECT_EQ(copy.wage, "800.00");
}

} // namespace
} // namespace furrowkin
