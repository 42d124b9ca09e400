/*
 * Checks which folders are taken from HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, and that the
 * settings file ends up below them. Each case sets the variables through an Environment object,
 * asks for the paths, and gets the old values back when the object goes out of scope. The
 * variables belong to the whole process, so two such cases must not run at the same time. The
 * first two tests only compare paths, while the last one reads and writes real files in a
 * temporary folder.
 */
#include "platform/core/BaseDirectories.h"

#include "TempConfigHome.h"
#include "platform/core/KeyValueStore.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace furrowkin {
namespace {

/// Sets (or with none, unsets) environment variables for the life of the object.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* previous = std::getenv(name.c_str());
            // The value is copied because the pointer from getenv() may not survive the change
            // that follows. Nothing is stored for a variable that was unset, which is different
            // from one set to an empty text.
            m_previous[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // A copy would put the old values back a second time, possibly over newer ones.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    // Variables that did not exist before are removed again, not left behind as empty.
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
    // Asks the user database and not HOME, so the result holds while a test changes HOME. An
    // account without an entry gives an empty text.
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(BaseDirectoriesTest, RelativeValuesAreIgnoredAndAMissingHomeIsTheAccounts) {
    const std::string account = accountHome();
    // With an empty account home the expected paths below would mean nothing.
    ASSERT_FALSE(account.empty());
    const struct {
        const char* name;
        // No value leaves the variable unset, while "" sets it to nothing; both must lead to the
        // same fallback.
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
        // Lives for one round of the loop, so each case starts from the original variables.
        const Environment environment(
            {{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config}, {"XDG_RUNTIME_DIR", c.runtime}});
        EXPECT_EQ(BaseDirectories::home(), c.expectHome);
        // A relative or empty value falls back to .config below the home folder. For the home
        // folder "/" the result must be "/.config", without a doubled slash.
        EXPECT_EQ(BaseDirectories::configHome(), c.expectConfig);
        // There is no fallback here: without an absolute value the answer is empty.
        EXPECT_EQ(BaseDirectories::runtimeDirectory(), c.expectRuntime);
    }
}

TEST(BaseDirectoriesTest, TheSettingsFileIsTheSameFromEveryFolder) {
    const std::string account = accountHome();
    // If "rel" were used as it stands, the path would depend on the folder the program was started
    // from.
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

/// The names in a folder, as bytes.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    // native() returns the bytes of a name without converting them, which the comparisons with
    // non-UTF-8 names rely on.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BaseDirectoriesTest, FoldersNamedInBytesThatAreNotUtf8AreUsedAsTheyAre) {
    // mkdtemp() replaces the X characters in place, so it needs a writable string, and base can be
    // built only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "bytes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path base = pattern;
    const std::string stored = "[General]\npetStyle=\"fishing\"\n";
    const struct {
        const char* name;
        std::string folder; // below base, not UTF-8
        bool asHome;        // HOME (XDG_CONFIG_HOME unset) or XDG_CONFIG_HOME
    } cases[] = {
        {"XDG_CONFIG_HOME in Latin-1", "config-caf\xe9", false},
        {"XDG_CONFIG_HOME with bytes no encoding has", "cfg\xff\xfe\x80", false},
        {"HOME in GB 18030", "home-\xc5\xa9\xb7\xf2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = (base / c.folder).native();
        const std::string config = c.asHome ? folder + "/.config" : folder;
        const std::string file = config + "/plotbench/furrowkin.conf";
        // Written before any store is opened, so that a lookup in a folder with altered bytes
        // would find no petStyle.
        testing::writeFile(file, stored);
        // When XDG_CONFIG_HOME is under test, HOME names a folder that should not exist, so a
        // wrong fallback cannot pass by chance. When HOME is under test, the other variable is
        // unset so that it cannot take over.
        const Environment environment(
            {{"HOME",
              c.asHome ? std::optional(folder) : std::optional<std::string>("/nonexistent")},
             {"XDG_CONFIG_HOME", c.asHome ? std::nullopt : std::optional(folder)}});

        EXPECT_EQ(standardStoreFile(), file);
        // The settings already there are found, and a write goes back into them.
        auto store = openStandardStore();
        EXPECT_EQ(store->filePath(), file);
        EXPECT_EQ(store->text("petStyle"), "fishing");
        ASSERT_TRUE(store->setText("petStyle", "farm"));
        EXPECT_EQ(testing::readFile(file), "[General]\npetStyle=\"farm\"\n");
        // Suites live beside them, and go again with the folders made for them.
        auto suite = openSuite("bytes");
        ASSERT_NE(suite, nullptr);
        ASSERT_TRUE(suite->setText("k", "v"));
        EXPECT_EQ(testing::readFile(config + "/plotbench/suites/bytes.conf"),
                  "[General]\nk=\"v\"\n");
        // The store is let go before its suite is removed.
        suite.reset();
        EXPECT_TRUE(removeSuite("bytes"));
        // This was the only suite, so its folder has to disappear with it.
        EXPECT_FALSE(std::filesystem::exists(config + "/plotbench/suites"));
        // Nothing was made anywhere else: no folder named with a replacement character.
        EXPECT_EQ(namesIn(config + "/plotbench"),
                  (std::vector<std::string>{"furrowkin.conf", "furrowkin.conf.lock"}));
    }
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.folder);
    // Sorted in the same way as namesIn(), since the cases are not listed in byte order. A folder
    // created under a converted name would show up as an extra entry.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(base), expected);
    std::filesystem::remove_all(base);
}

} // namespace
} // namespace furrowkin
