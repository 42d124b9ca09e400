// The real program started with what Qt's own process tools cannot pass or what breaks
// its start: output paths whose bytes are not UTF-8, a Qt platform plugin that does not
// exist, a settings file far larger than any record, reads of the settings file that fail
// (strace fault injection), and no folder for the settings at all. Runs on a private X server
// (tests/support/under_x.sh) inside robustness_cli.

#include "support/ConfigHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace furrowkin {
namespace {

using testing::ConfigHome;

/// One run of the program with arguments given as bytes, in a folder of its own, over a
/// private configuration and runtime folder.
class RawRun {
public:
    RawRun(const ConfigHome& home, std::vector<std::string> arguments,
           std::map<std::string, std::string> environment = {},
           const std::vector<std::string>& unset = {}, uid_t asUser = 0) {
        std::map<std::string, std::string> variables;
        for (char** each = environ; *each; ++each) {
            const std::string entry = *each;
            const auto equals = entry.find('=');
            if (equals != std::string::npos)
                variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        variables["XDG_CONFIG_HOME"] = QFile::encodeName(home.path()).toStdString();
        variables["XDG_RUNTIME_DIR"] = QFile::encodeName(m_runtime.path()).toStdString();
        for (const auto& [name, value] : environment)
            variables[name] = value;
        for (const std::string& name : unset)
            variables.erase(name);
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables)
            entries.push_back(name + "=" + value);

        QString program = qEnvironmentVariable("FURROWKIN_PROGRAM");
        if (asUser != 0) {
            // The build folder may lie where another user cannot reach it (a checkout in
            // root's own home): the program is copied where that user can run it.
            const QString copy = m_program.filePath(QStringLiteral("furrowkin"));
            if (QFile::copy(program, copy) &&
                ::chmod(QFile::encodeName(m_program.path()).constData(), 0755) == 0)
                program = copy;
        }
        arguments.insert(arguments.begin(), QFile::encodeName(program).toStdString());
        const std::string errors = QFile::encodeName(m_folder.filePath(".errors")).toStdString();
        const std::string folder = QFile::encodeName(m_folder.path()).toStdString();
        // Everything the child needs is made before the fork: it only calls into the
        // system until it runs the program.
        std::vector<char*> argv;
        for (std::string& each : arguments)
            argv.push_back(each.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& each : entries)
            envp.push_back(each.data());
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(folder.c_str()) != 0)
                ::_exit(127);
            if (asUser != 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(asUser) != 0 || ::setuid(asUser) != 0))
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    RawRun(const RawRun&) = delete;
    RawRun& operator=(const RawRun&) = delete;
    ~RawRun() { stop(); }

    /// Waits until the program ends (its exit status; none when a signal ended it) or
    /// the condition holds or the time is up (none).
    std::optional<int> wait(int timeoutMs, const std::function<bool()>& until = {}) {
        QElapsedTimer clock;
        clock.start();
        while (m_pid > 0 && clock.elapsed() < timeoutMs) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                if (WIFEXITED(status))
                    return WEXITSTATUS(status);
                return std::nullopt;
            }
            if (until && until())
                return std::nullopt;
            QThread::msleep(20);
        }
        return std::nullopt;
    }
    pid_t pid() const { return m_pid; }
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    /// The folder the program runs in.
    QString folder() const { return m_folder.path(); }
    /// What it wrote to standard error.
    QString errors() const {
        QFile file(m_folder.filePath(".errors"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    /// The files in its folder, but its standard error.
    QStringList files() const {
        QStringList names =
            QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".errors"));
        return names;
    }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_folder;
    QTemporaryDir m_program; ///< a copy of the program another user can run
    pid_t m_pid = -1;
};

TEST(OutputPathTest, APathThatIsNotUtf8IsRefusedAndNothingIsWritten) {
    const std::string bad = "out\xff.file";
    const std::vector<std::vector<std::string>> runs{
        {"--preview", bad},
        {"--ui-self-test", bad},
        {"--launch-report", bad},
        {"--ui-self-test", "result.json", "--settings-preview", bad},
    };
    for (const auto& arguments : runs) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        ConfigHome home;
        RawRun run(home, arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(run.wait(60000), 1) << run.errors().toStdString();
        EXPECT_TRUE(run.errors().contains("不是有效的 UTF-8")) << run.errors().toStdString();
        EXPECT_TRUE(run.errors().contains("\\xff")) << run.errors().toStdString();
        EXPECT_EQ(run.files(), QStringList()) << run.files().join(' ').toStdString();
    }
}

TEST(PlatformPluginTest, AnUnusablePlatformSaysWhatIsMissingAndEndsWithStatus1) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {"QT_QPA_PLATFORM", {}, {{"QT_QPA_PLATFORM", "bogus"}}},
        {"-platform", {"-platform", "bogus"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome home;
        RawRun run(home, c.arguments, c.environment);
        EXPECT_EQ(run.wait(60000), 1) << run.errors().toStdString();
        EXPECT_TRUE(run.errors().contains(
            "furrowkin 需要图形桌面（X11 或 Wayland）：无法使用 Qt 平台插件 bogus"))
            << run.errors().toStdString();
        EXPECT_FALSE(run.errors().contains("Reinstalling")) << run.errors().toStdString();
    }
}

TEST(ConfigurationFolderTest, WithoutAnyFolderForTheSettingsTheProgramSaysSoAndEnds) {
    // Neither variable names a folder, and the account has no home in the password
    // database: there is no folder the user chose, and nothing may be written elsewhere
    // (the root folder, the current folder).
    constexpr uid_t stranger = 54321;
    if (::geteuid() != 0 || ::getpwuid(stranger) != nullptr) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true"))
            FAIL() << "CI runs as root: the program must run as a user without a home";
        GTEST_SKIP() << "needs root to act as a user without a password entry";
    }
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"an ordinary start", {}},
        {"a preview", {"--preview", "pet.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome home;
        RawRun run(home, c.arguments, {{"QT_QPA_PLATFORM", "offscreen"}},
                   {"HOME", "XDG_CONFIG_HOME"}, stranger);
        EXPECT_EQ(run.wait(60000), 1) << run.errors().toStdString();
        EXPECT_TRUE(run.errors().contains("furrowkin：找不到存放设置的文件夹"))
            << run.errors().toStdString();
        EXPECT_EQ(run.files(), QStringList()) << run.files().join(' ').toStdString();
    }
}

/// The process ids of the children of a process, from /proc.
std::vector<pid_t> childrenOf(qint64 pid) {
    std::vector<pid_t> children;
    QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (list.open(QIODevice::ReadOnly))
        for (const QByteArray& each : list.readAll().split(' '))
            if (const pid_t child = each.trimmed().toInt(); child > 0)
                children.push_back(child);
    return children;
}

TEST(InjectedReadAtStartTest, AFailedReadOfTheSettingsNeverStartsTheFirstUseSetup) {
    const struct {
        const char* name;
        const char* fault;
        bool configured;
    } cases[] = {
        {"one read fails with EIO", "error=EIO:when=1", true},
        {"one read ends early", "retval=0:when=1", true},
        {"every read fails", "error=EIO:when=1+", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome home;
        ASSERT_TRUE(QDir().mkpath(home.path() + "/plotbench"));
        QFile file(home.standardFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[General]\npetStyle=\"fishing\"\nsalarySettingsV1=\"@ByteArray({\\\"dayWage\\\":"
            "800,\\\"startMinute\\\":540,\\\"endMinute\\\":1020})\"\n");
        file.close();
        QTemporaryDir runtime;
        QTemporaryDir folder;
        const QString report = folder.filePath("report.json");

        QProcess strace;
        strace.setProcessChannelMode(QProcess::MergedChannels);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home.path());
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        // LeakSanitizer cannot work in a traced process.
        const QString sanitizer = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS",
                           sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
        strace.setProcessEnvironment(environment);
        // The settings are read on the main thread; without -f the helpers the program
        // may start (a session bus) are not traced, so strace ends with the program.
        strace.start("strace",
                     {"-qq", "-o", "/dev/null", "-P", home.standardFile(), "-e", "trace=read", "-e",
                      QStringLiteral("inject=read:") + c.fault, "--",
                      qEnvironmentVariable("FURROWKIN_PROGRAM"), "--launch-report", report});
        if (!strace.waitForStarted(10000)) {
            if (qEnvironmentVariable("CI") == QStringLiteral("true"))
                FAIL() << "CI must run the strace fault injection";
            GTEST_SKIP() << "strace cannot run here";
        }
        QElapsedTimer clock;
        clock.start();
        while (QFile(report).size() == 0 && clock.elapsed() < 30000 &&
               strace.state() == QProcess::Running)
            strace.waitForFinished(50);
        // The program runs on (a pet, or the first-use window): end it, then strace.
        for (const pid_t program : childrenOf(strace.processId()))
            ::kill(program, SIGKILL);
        ASSERT_TRUE(strace.waitForFinished(10000));
        const QString output = QString::fromUtf8(strace.readAll());
        QFile written(report);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << output.toStdString();
        const auto json = nlohmann::json::parse(written.readAll().toStdString(), nullptr, false);
        EXPECT_EQ(json.value("hasValidStoredConfig", !c.configured), c.configured) << json.dump();
        EXPECT_EQ(json.value("setupRequired", c.configured), !c.configured) << json.dump();
        EXPECT_EQ(output.count("furrowkin：无法读取"), c.configured ? 0 : 1)
            << output.toStdString();
    }
}

/// The peak resident memory of a running process in kB, from /proc.
long peakKilobytes(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

TEST(LargeSettingsFileTest, AFortyMegabyteFileIsNotReadAndTheProgramStartsAsWithout) {
    ConfigHome home;
    // A readable record among a great many small keys.
    QByteArray big = "[General]\nsalarySettingsV1=@ByteArray({\"dayWage\":800,\"startMinute\":540,"
                     "\"endMinute\":1020})\n";
    for (int i = 0; big.size() < (40 << 20); ++i)
        big += "k" + QByteArray::number(i) + "=v\n";
    ASSERT_TRUE(QDir().mkpath(home.path() + "/plotbench"));
    QFile file(home.standardFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(big), big.size());
    file.close();

    RawRun run(home, {"--launch-report", "report.json"});
    const QString report = run.folder() + "/report.json";
    QElapsedTimer clock;
    clock.start();
    run.wait(30000, [&] { return QFile(report).size() > 0; });
    const qint64 elapsed = clock.elapsed();
    const long peak = run.pid() > 0 ? peakKilobytes(run.pid()) : -1;
    QFile written(report);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << run.errors().toStdString();
    const auto json = nlohmann::json::parse(written.readAll().toStdString(), nullptr, false);
    EXPECT_EQ(json.value("hasValidStoredConfig", true), false) << json.dump();
    EXPECT_EQ(json.value("setupRequired", false), true) << json.dump();
    EXPECT_EQ(run.errors().count("不予读取"), 1) << run.errors().toStdString();
    run.stop();
    // Nothing was saved, so the file is where it was, untouched.
    QFile after(home.standardFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), big);
    EXPECT_FALSE(QFile::exists(home.standardFile() + ".too-large"));
    std::printf("40 MB settings file: launch report after %lld ms (1 s of it the report's "
                "delay), peak memory %ld kB\n",
                static_cast<long long>(elapsed), peak);
}

} // namespace
} // namespace furrowkin
