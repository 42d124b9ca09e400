/*
 * Runs the autostart option against real files in a throwaway folder and reads the desktop entries
 * back with a small parser of its own. The parameterized cases push awkward program paths through
 * the Exec and TryExec text, comparing the exact spelling and the path recovered from it. For the
 * rest, a fixture points HOME and XDG_CONFIG_HOME at the temporary folder, and its run() collects
 * the exit status and both output streams. Those tests switch the entry on and off, pass bad
 * values, and put something else where the entry or its folder belongs, which has to survive
 * unchanged.
 */
#include "app/Autostart.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace furrowkin {
namespace {

namespace fs = std::filesystem;

/// Reads a string value of a desktop entry back as a launcher does, undoing the key
/// file's escapes. Written from the rules, not from the code under test, so the two must
/// agree for a round trip.
std::string keyFileValue(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape, so the bounds check leaves it to the
        // else branch, which keeps it.
        if (value[i] == '\\' && i + 1 < value.size()) {
            // The index moves past the escaped character here, so two backslashes followed by n
            // give a backslash and an n, not a backslash and a newline.
            const char next = value[++i];
            unescaped += next == 'n'   ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                         : next == 's' ? ' '
                                       : next;
        } else {
            unescaped += value[i];
        }
    }
    return unescaped;
}

/// Reads an Exec value back as a launcher does: first the string escapes of the key
/// file, then the quoting of the Exec line.
std::vector<std::string> execArguments(const std::string& value) {
    // The two layers come off in this order only: \\$HOME in the file becomes \$HOME after the key
    // file step, and $HOME once the quoting is undone.
    const std::string unescaped = keyFileValue(value);
    std::vector<std::string> arguments;
    std::string current;
    // `any` says that an argument has begun even if `current` is still empty, so "" yields an
    // empty argument while a run of spaces yields none.
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // Tested before the quote rules, so %% becomes one percent sign inside and outside quotes.
        // A single percent sign is kept as an ordinary character; field codes are not expanded.
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
            any = true;
        } else if (inQuotes && c == '\\' && i + 1 < unescaped.size()) {
            // Taking the next character here keeps an escaped quote from closing the quoted part.
            // Outside quotes a backslash is an ordinary character.
            current += unescaped[++i];
        } else if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (c == ' ' && !inQuotes) {
            if (any)
                arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no space after it to push it, so it is added here.
    if (any)
        arguments.push_back(current);
    return arguments;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the raw text after the first matching "key=", with escapes still in place. The "=" in
// the prefix stops a key from matching a longer one that begins the same way, and nullopt tells a
// missing key from an empty value.
std::optional<std::string> keyValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    return std::nullopt;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ExecCase {
    const char* name;
    const char* path;
    const char* written; ///< the Exec value in the file
};

// Both TEST_P bodies run for each case in the list below, so a new path is checked for its
// spelling and for its TryExec value.
class ExecArgumentTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecArgumentTest, QuotesReservedCharactersAndReadsBackIntact) {
    const ExecCase& c = GetParam();
    EXPECT_EQ(Autostart::execArgument(c.path), c.written);
    // Comparing with a list of one also fails if a space in the path splits it into two arguments.
    EXPECT_EQ(execArguments(Autostart::execArgument(c.path)), std::vector<std::string>{c.path});
}

// A session skips an entry whose TryExec file is gone, so the entry must name the very
// file that Exec starts, whatever characters its path holds.
TEST_P(ExecArgumentTest, TryExecNamesTheSameProgramAsExec) {
    const ExecCase& c = GetParam();
    const std::string entry = Autostart::entryText(c.path);
    const auto tryExec = keyValue(entry, "TryExec");
    ASSERT_TRUE(tryExec) << entry;
    // TryExec has no quoting layer, so only the key file's escapes are undone. For /opt/100%/f it
    // must hold one percent sign where Exec holds two.
    EXPECT_EQ(keyFileValue(*tryExec), c.path);
    const auto exec = keyValue(entry, "Exec");
    ASSERT_TRUE(exec) << entry;
    EXPECT_EQ(execArguments(*exec), std::vector<std::string>{c.path});
}

// Raw strings show the characters exactly as they stand in the file. One backslash in a path
// becomes four: the Exec quoting doubles it and the key file escape doubles it again. The newline
// case holds a backslash and an n, since a real line break would end the entry's line.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecArgumentTest,
    ::testing::Values(
        ExecCase{"plain", "/usr/bin/furrowkin", "/usr/bin/furrowkin"},
        ExecCase{"space", "/opt/my apps/furrowkin", R"("/opt/my apps/furrowkin")"},
        ExecCase{"shell_characters", "/opt/a\"b/$HOME/`x`", R"("/opt/a\\"b/\\$HOME/\\`x\\`")"},
        ExecCase{"backslash", "/opt/back\\slash/f", R"("/opt/back\\\\slash/f")"},
        ExecCase{"percent", "/opt/100%/f", "/opt/100%%/f"},
        ExecCase{"percent_and_space", "/opt/50% off/f", R"("/opt/50%% off/f")"},
        ExecCase{"newline", "/opt/new\nline/f", R"("/opt/new\nline/f")"},
        ExecCase{"chinese_and_space", "/opt/农夫 程序/furrowkin", R"("/opt/农夫 程序/furrowkin")"}),
    [](const ::testing::TestParamInfo<ExecCase>& param) { return std::string(param.param.name); });

/// A private HOME and XDG_CONFIG_HOME for each test, restored afterwards.
class AutostartTest : public ::testing::Test {
protected:
    // The old values are saved before they are overwritten. If the temporary folder fails, nothing
    // has been saved or changed, and TearDown, which still runs, has nothing to restore.
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        save("HOME");
        save("XDG_CONFIG_HOME");
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    }
    // A variable that was not set before is unset again, because an empty value is not the same as
    // none.
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    fs::path home() const { return m_home.path().toStdString(); }
    // The fixture never creates this folder, so a test can tell from its existence whether the
    // option touched the disk.
    fs::path config() const { return home() / "config"; }
    fs::path entry() const { return config() / "autostart" / "com.plotbench.furrowkin.desktop"; }

    struct Run {
        std::optional<int> status;
        std::string out, err;
    };
    // Puts the program name in front, so tests list just the arguments that follow it.
    static Run run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "furrowkin");
        std::ostringstream out, err;
        Run result;
        result.status = Autostart::handleOption(arguments, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

private:
    // Copies the value at once, because a later setenv may invalidate the pointer that getenv
    // returned.
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    QTemporaryDir m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(AutostartTest, WithoutTheOptionNothingHappens) {
    const Run result = run({"--show-settings"});
    EXPECT_FALSE(result.status.has_value());
    EXPECT_FALSE(fs::exists(config()));
}

TEST_F(AutostartTest, OnWritesAnEntryThatStartsThisProgramAndOffRemovesIt) {
    const Run on = run({"--autostart", "on"});
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_NE(on.out.find(entry().native()), std::string::npos) << on.out;
    ASSERT_TRUE(fs::is_regular_file(entry()));

    const std::string text = readFile(entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_EQ(keyValue(text, "Type"), "Application");
    EXPECT_EQ(keyValue(text, "Name"), "furrowkin");
    const auto exec = keyValue(text, "Exec");
    ASSERT_TRUE(exec);
    const std::vector<std::string> arguments = execArguments(*exec);
    ASSERT_EQ(arguments.size(), 1u) << *exec;
    EXPECT_TRUE(fs::path(arguments[0]).is_absolute());
    // Compares the files themselves, not their spelling, so a path through a link would also pass.
    EXPECT_TRUE(fs::equivalent(arguments[0], "/proc/self/exe")) << arguments[0];
    // Compared without undoing escapes, so it relies on the test program's own path needing none.
    EXPECT_EQ(keyValue(text, "TryExec"), arguments[0]);

    // Asking again rewrites the same entry.
    EXPECT_EQ(run({"--autostart", "on"}).status, 0);
    EXPECT_EQ(readFile(entry()), text);

    const Run off = run({"--autostart", "off"});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_NE(off.out.find("删除了"), std::string::npos) << off.out;
    EXPECT_FALSE(fs::exists(entry()));

    // Switching off what is already off succeeds too, but with a different message from the one
    // for a removal.
    const Run again = run({"--autostart", "off"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("本来就是关闭的"), std::string::npos) << again.out;
}

TEST_F(AutostartTest, EntryPassesTheLauncherCheck) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    ASSERT_EQ(run({"--autostart", "on"}).status, 0);
    const std::string command = "desktop-file-validate '" + entry().native() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(entry());
}

// The value must match exactly, so "ON" is refused. Status 2 marks wrong usage; the tests below
// expect 1 when the file system is in the way.
TEST_F(AutostartTest, BadOrMissingValueIsAnErrorAndWritesNothing) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--autostart", "maybe"}, {"--autostart", "ON"}, {"--autostart"}}) {
        const Run result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments.size();
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find("on 或 off"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(entry()));
    }
    EXPECT_NE(run({"--autostart", "maybe"}).err.find("“maybe”"), std::string::npos);
}

// The XDG base directory rules accept only absolute paths, so a relative value must lead to the
// same place as an unset one.
TEST_F(AutostartTest, RelativeConfigHomeIsIgnoredForTheHomeFolder) {
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(Autostart::entryPath(),
              home() / ".config" / "autostart" / "com.plotbench.furrowkin.desktop");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Autostart::entryPath(),
              home() / ".config" / "autostart" / "com.plotbench.furrowkin.desktop");
}

TEST_F(AutostartTest, AFolderInThePlaceOfTheEntryIsReportedAndKept) {
    // The subfolder makes the occupant non-empty and shows afterwards whether its content
    // survived.
    fs::create_directories(entry() / "keep");
    for (const char* value : {"on", "off"}) {
        const Run result = run({"--autostart", value});
        EXPECT_EQ(result.status, 1) << value;
        EXPECT_NE(result.err.find(entry().native()), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
        EXPECT_TRUE(fs::is_directory(entry() / "keep"));
    }
}

TEST_F(AutostartTest, AFifoOrDeviceInThePlaceOfTheEntryIsRefusedAndKept) {
    fs::create_directories(entry().parent_path());
    struct Occupant {
        const char* kind;
        std::function<bool()> make;
        const char* said;
    };
    const Occupant occupants[] = {
        {"a FIFO", [&] { return ::mkfifo(entry().c_str(), 0600) == 0; },
         "是FIFO（命名管道）而不是普通文件"},
        // Only root may make device nodes; the FIFO stands for them elsewhere.
        {"a character device",
         [&] { return ::mknod(entry().c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         "是字符设备而不是普通文件"},
    };
    for (const Occupant& occupant : occupants) {
        SCOPED_TRACE(occupant.kind);
        // Clears the previous occupant, because mkfifo and mknod fail if the name exists. On the
        // first round there is nothing to remove, which is no error.
        fs::remove(entry());
        if (!occupant.make()) {
            EXPECT_NE(::geteuid(), 0u) << "root can make " << occupant.kind;
            continue;
        }
        // stat examines the node without opening it; opening a FIFO to read would wait for a
        // writer.
        struct stat before {};
        ASSERT_EQ(::stat(entry().c_str(), &before), 0);
        const Run result = run({"--autostart", "on"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(occupant.said), std::string::npos) << result.err;
        struct stat after {};
        ASSERT_EQ(::stat(entry().c_str(), &after), 0);
        // An unchanged inode shows that no new file was renamed over the node.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()),
            1)
            << "a temporary file was left";
    }
}

TEST_F(AutostartTest, ALinkedOrOddEntryIsNeitherWrittenThroughNorRemoved) {
    // Whatever "on" refuses to write, "off" does not remove, and neither goes through a
    // link: the link, and the file it names, stay exactly as they were.
    const fs::path elsewhere = home() / "dotfiles" / "furrowkin.desktop";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* said;
    };
    const Case cases[] = {
        {"a link to a file",
         [&] {
             fs::create_directories(elsewhere.parent_path());
             std::ofstream(elsewhere) << "[Desktop Entry]\nName=mine\n";
             fs::create_symlink(elsewhere, entry());
         },
         "的符号链接，不是自动启动项本身"},
        {"a link to nothing", [&] { fs::create_symlink(home() / "missing", entry()); },
         "的符号链接，不是自动启动项本身"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0); },
         "FIFO（命名管道）而不是普通文件"},
        {"a read-only file",
         [&] {
             std::ofstream(entry()) << "[Desktop Entry]\nName=kept\n";
             // Deleting a file depends on the folder's permissions, not its own, so "off" has to
             // check for read-only itself.
             fs::permissions(entry(), fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read);
         },
         "只读的（权限 0444）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the folder removes a link but not the file it names, so the target's folder is
        // cleared separately.
        fs::remove_all(entry().parent_path());
        fs::remove_all(elsewhere.parent_path());
        fs::create_directories(entry().parent_path());
        // A failed ASSERT inside a lambda leaves only the lambda, so the lstat below is what stops
        // the test if nothing was made.
        c.make();
        struct stat before {};
        // lstat describes the link itself; stat would follow it and fail on the link to nothing.
        ASSERT_EQ(::lstat(entry().c_str(), &before), 0);
        const std::string targetBefore = fs::exists(elsewhere) ? readFile(elsewhere) : "";
        // Both values meet the same occupant without a rebuild, so "off" is also compared with the
        // state before "on".
        for (const char* value : {"on", "off"}) {
            SCOPED_TRACE(value);
            const Run result = run({"--autostart", value});
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(result.out.empty()) << result.out;
            EXPECT_NE(result.err.find(entry().native()), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("保持原样"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("自动启动没有改变"), std::string::npos) << result.err;
            struct stat after {};
            ASSERT_EQ(::lstat(entry().c_str(), &after), 0) << "the entry was removed";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(fs::exists(elsewhere) ? readFile(elsewhere) : "", targetBefore)
                << "written through the link";
            EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()),
                                    fs::directory_iterator()),
                      1)
                << "a temporary file was left";
        }
    }
}

TEST_F(AutostartTest, AConfigHomeThatIsAFileIsReported) {
    fs::create_directories(home());
    // With a regular file in its place, no autostart folder can be created below this path.
    std::ofstream(config()) << "not a folder";
    const Run result = run({"--autostart", "on"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("无法创建"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(config()), "not a folder");
}

} // namespace
} // namespace furrowkin
