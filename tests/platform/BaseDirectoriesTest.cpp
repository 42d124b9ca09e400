#include "platform/core/BaseDirectories.h"

#include "platform/core/KeyValueStore.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace furrowkin {
namespace {

/// Sets (or with none, unsets) environment variables for the life of the object.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* previous = std::getenv(name.c_str());
            m_previous[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        for (const auto& [name, value] : m_previous) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_previous;
};

std::string accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(BaseDirectoriesTest, RelativeValuesAreIgnoredAndAMissingHomeIsTheAccounts) {
    const std::string account = accountHome();
    ASSERT_FALSE(account.empty());
    const struct {
        const char* name;
        std::optional<std::string> home, config, runtime;
        std::string expectHome, expectConfig, expectRuntime;
    } cases[] = {
        {"all absolute", "/h/me", "/c/fg", "/run/user/7", "/h/me", "/c/fg", "/run/user/7"},
        {"relative config and runtime", "/h/me", "rel/cfg", "run", "/h/me", "/h/me/.config", ""},
        {"empty values", "/h/me", "", "", "/h/me", "/h/me/.config", ""},
        {"HOME unset", std::nullopt, std::nullopt, std::nullopt, account, account + "/.config", ""},
        {"HOME relative", "home/me", std::nullopt, std::nullopt, account, account + "/.config", ""},
        {"HOME is the root folder", "/", std::nullopt, std::nullopt, "/", "/.config", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment(
            {{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config}, {"XDG_RUNTIME_DIR", c.runtime}});
        EXPECT_EQ(BaseDirectories::home(), c.expectHome);
        EXPECT_EQ(BaseDirectories::configHome(), c.expectConfig);
        EXPECT_EQ(BaseDirectories::runtimeDirectory(), c.expectRuntime);
    }
}

TEST(BaseDirectoriesTest, TheSettingsFileIsTheSameFromEveryFolder) {
    const std::string account = accountHome();
    const struct {
        const char* name;
        std::optional<std::string> home, config;
        std::string expect;
    } cases[] = {
        {"relative XDG_CONFIG_HOME", "/h/me", "rel", "/h/me/.config/plotbench/furrowkin.conf"},
        {"HOME unset", std::nullopt, std::nullopt, account + "/.config/plotbench/furrowkin.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment({{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config}});
        // Only the path is asked for: nothing is read or written there.
        EXPECT_EQ(openStandardStore()->filePath(), c.expect);
    }
}

} // namespace
} // namespace furrowkin
