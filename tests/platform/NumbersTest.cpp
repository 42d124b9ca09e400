/*
 * Checks number formatting and parsing against printf, against each other and against a table of
 * texts. The random values come from generators with fixed seeds, so a failure comes back on the
 * next run. The last test repeats a few checks with a decimal comma in force; the printf reference
 * needs the C locale, so the switch is undone when its object ends.
 */
#include "platform/core/Numbers.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace furrowkin {
namespace {

/// Switches the C locale to German (decimal comma) for the life of the object.
/// A machine without the locale fails the test: scripts/bootstrap generates it.
class GermanNumbers {
public:
    GermanNumbers() {
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (m_ok) {
            char probe[16];
            std::snprintf(probe, sizeof probe, "%.2f", 1.5);
            // A successful setlocale is not enough: the probe confirms that printf really writes a
            // comma.
            m_ok = std::string(probe) == "1,50";
        }
    }
    ~GermanNumbers() { std::setlocale(LC_ALL, "C"); }
    bool active() const { return m_ok; }

private:
    bool m_ok = false;
};

/// printf's "%.2f" in the C locale: the reference for formatFixed2.
std::string printfFixed2(double value) {
    // DBL_MAX has 309 digits before the point, so with the point, two decimals and the final NUL
    // it takes 313 characters.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

TEST(Numbers, FixedTwoMatchesPrintfExactly) {
    // 0.125 and 0.375 are exact ties, which printf rounds to the even digit: 0.12 and 0.38. 1.005
    // is stored slightly below its written value and gives 1.00.
    for (double v : {0.0, 350.0, 350.5, 175.25, 0.005, 0.015, 0.125, 0.375, 1e20, 350.0 / 36000,
                     DBL_MAX, DBL_MIN, 2.675, 1.005}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(formatFixed2(v), printfFixed2(v));
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> amounts(0, 1e6);
    for (int i = 0; i < 20000; ++i) {
        const double v = amounts(random);
        ASSERT_EQ(formatFixed2(v), printfFixed2(v)) << v;
    }
    std::string out = "x";
    appendFixed2(out, 0.01);
    EXPECT_EQ(out, "x0.01");
}

TEST(Numbers, ShortestFormReadsBackTheSameDouble) {
    EXPECT_EQ(formatShortest(350), "350");
    EXPECT_EQ(formatShortest(350.5), "350.5");
    EXPECT_EQ(formatShortest(0.1), "0.1");
    EXPECT_EQ(formatShortest(0), "0");
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        double v;
        const auto bits = random();
        std::memcpy(&v, &bits, sizeof v);
        // Random bits also form infinities and NaN; a NaN would fail the comparison below, as it
        // never equals itself.
        if (!std::isfinite(v))
            continue;
        const auto back = parseDouble(formatShortest(v));
        ASSERT_TRUE(back.has_value()) << formatShortest(v);
        ASSERT_EQ(*back, v);
    }
}

TEST(Numbers, ParseReadsOnlyWholePlainNumbers) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"350.50", 350.5},
        {"0", 0.0},
        {"-1", -1.0},
        {"1e3", 1000.0},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+1", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDouble(c.text), c.expected);
    }
    // A parsed value can be infinite when the text says so, while a number out of range, such as
    // 1e999, is refused.
    EXPECT_TRUE(std::isinf(parseDouble("inf").value()));
    // A digit string longer than any double is no number, and does not crash.
    EXPECT_EQ(parseDouble(std::string(400, '9')), std::nullopt);
    EXPECT_EQ(parseDouble(std::string(1 << 20, '1')), std::nullopt);
}

TEST(Numbers, ADecimalCommaLocaleChangesNothing) {
    GermanNumbers german;
    // With the point still in use, the checks below would pass without showing anything about the
    // locale.
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing; run scripts/bootstrap";
    EXPECT_EQ(formatFixed2(175.25), "175.25");
    EXPECT_EQ(formatFixed2(1234567.891), "1234567.89");
    EXPECT_EQ(formatShortest(350.5), "350.5");
    EXPECT_EQ(parseDouble("350.50"), 350.5);
    EXPECT_EQ(parseDouble("350,50"), std::nullopt);
}

} // namespace
} // namespace furrowkin
