#include "app/Options.h"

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
    EXPECT_FALSE(Options({"furrowkin", "--pet-position", "40"}).values("--pet-position", 2));
    EXPECT_FALSE(Options({"furrowkin", "40", "60"}).values("--pet-position", 2));
}

TEST(OptionsTest, SwitchesAreTestedForPresenceAnywhere) {
    const Options options({"furrowkin", "--preview", "--settings-preview"});
    EXPECT_TRUE(options.has("--settings-preview"));
    EXPECT_TRUE(options.has("--preview"));
    EXPECT_FALSE(options.has("--impact"));
    EXPECT_FALSE(options.has("--settings"));
}

} // namespace
} // namespace furrowkin
