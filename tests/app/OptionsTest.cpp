/*
 * Checks how options are found in an argument vector and how their text becomes numbers. Each test
 * builds an Options from a literal vector that begins with the program name and queries it.
 * Unreadable, absent and incomplete options come back as an empty optional rather than as an
 * error. The number table goes through both the lookup by option name and the static reader, so
 * the two must agree.
 */
#include "app/Options.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {
namespace {

using Args = std::vector<std::string>;

TEST(OptionsTest, ValueIsTheArgumentAfterTheFirstExactOccurrence) {
    struct Case {
        Args args;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{"furrowkin", "--preview", "a.png"}, "a.png"},
        {{"furrowkin", "--preview", "a.png", "--preview", "b.png"}, "a.png"},
        {{"furrowkin", "--preview"}, std::nullopt},           // last argument: no value
        {{"furrowkin", "--preview=a.png"}, std::nullopt},     // no prefix matching
        {{"furrowkin", "--PREVIEW", "a.png"}, std::nullopt},  // exact case
        {{"furrowkin", "--preview", "--impact"}, "--impact"}, // the next argument, whatever it is
        {{"furrowkin", "x", "--preview", ""}, ""},
    };
    for (const Case& c : cases) {
        const Options options(c.args);
        EXPECT_EQ(options.value("--preview"), c.value);
    }
}

TEST(OptionsTest, SeveralValuesNeedThatManyArgumentsAfterTheOption) {
    const Options two({"furrowkin", "--pet-position", "40", "60", "--pet-position", "1", "2"});
    EXPECT_EQ(two.values("--pet-position", 2), (Args{"40", "60"}));
    // One argument short: "40" alone cannot fill two values, so the whole result is absent instead
    // of a list of one.
    EXPECT_FALSE(Options({"furrowkin", "--pet-position", "40"}).values("--pet-position", 2));
    EXPECT_FALSE(Options({"furrowkin", "40", "60"}).values("--pet-position", 2));
}

TEST(OptionsTest, SwitchesAreTestedForPresenceAnywhere) {
    const Options options({"furrowkin", "--preview", "--settings-preview"});
    EXPECT_TRUE(options.has("--settings-preview"));
    EXPECT_TRUE(options.has("--preview"));
    EXPECT_FALSE(options.has("--impact"));
    // "--settings" is a prefix of an argument that is present, so this holds only if whole
    // arguments are compared.
    EXPECT_FALSE(options.has("--settings"));
}

TEST(OptionsTest, NumbersAreReadAsAFloatingPointTextReaderReadsThem) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"5", 5.0},
        {"+5", 5.0},
        {"+.5", 0.5},
        {"-5", -5.0},
        {"+1e3", 1000.0},
        {"1e-400", 0.0}, // below the smallest double: 0, as strtod reads it
        {"+1e-400", 0.0},
        {"-1e-400", -0.0},
        {"4.9e-324", 4.9e-324},
        {"1e999", std::nullopt}, // infinite: the finite rule
        {"+inf", std::nullopt},
        {"nan", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"+", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"5,5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read =
            Options({"furrowkin", "--fishing-elapsed", c.text}).number("--fishing-elapsed");
        EXPECT_EQ(read, c.value);
        // 0.0 and -0.0 compare equal, so the check above would accept either for "-1e-400". The
        // sign bit tells them apart.
        if (read && c.value) {
            EXPECT_EQ(std::signbit(*read), std::signbit(*c.value));
        }
        EXPECT_EQ(Options::readNumber(c.text), c.value);
    }
    // A missing value and a missing option both read as empty, just like text that is no number.
    EXPECT_EQ(Options({"furrowkin", "--fishing-elapsed"}).number("--fishing-elapsed"),
              std::nullopt);
    EXPECT_EQ(Options({"furrowkin"}).number("--fishing-elapsed"), std::nullopt);
}
} // namespace
} // namespace furrowkin
