// The real program's writers from the command line when the disk is full or the path
// names something other than a file: "--preview", "--launch-report", "--ui-self-test"
// and "--autostart on". Each failure is reported, the old file keeps its bytes and no
// temporary file is left. Also: a FIFO in place of the settings file, and the folders a
// diagnostic run leaves behind. Runs on a private X server (tests/support/under_x.sh).

#include "model/SalarySettings.h"
#include "platform/SmallDisk.h"
#include "platform/core/KeyValueStore.h"
#include "support/ConfigHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace furrowkin {
namespace {

using testing::ConfigHome;
using testing::readAll;
using testing::SmallDisk;
namespace fs = std::filesystem;

// Each test sets up a private configuration folder, starts the built program as a child process on
// it, and then judges the run from outside by its exit status, its standard error and the bytes or
// identity of the target on disk. The full-disk tests write the old content first and fill the
// disk afterwards; the irregular-target tests record what sits at a path before and after. The
// tests share no folder, so they do not depend on each other's order. The sample record below runs
// from minute 540 to minute 1020 of the day, 09:00 to 17:00.
const SalarySettings workday{800, 540, 1020};

// The path comes from the environment. When the variable is unset the string is empty, and the
// assertion in ProgramRun::start fails because nothing can be started.
QString programPath() {
    return qEnvironmentVariable("FURROWKIN_PROGRAM");
}

// Converts a Qt path to the byte encoding of the file system, as the C calls and std::filesystem
// need it.
std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

/// Runs the program over a private configuration folder and runtime folder.
class ProgramRun {
public:
    // Starts from the caller's environment, so the child inherits the display of the X server, and
    // overrides only the two folders. An empty configHome means the folder of home.
    explicit ProgramRun(const ConfigHome& home, const QString& configHome = {}) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? home.path() : configHome);
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_process.setProcessEnvironment(env);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    // Kills a child that still runs, so a failed assertion or a pet that stays up does not outlive
    // its test.
    ~ProgramRun() { stop(); }

    // Returns void because a gtest ASSERT can only be used in a void function. A failed start
    // therefore ends this method but not its caller.
    void start(const QStringList& arguments) {
        m_process.start(programPath(), arguments);
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }
    /// Runs to the end: the exit status, or none when it did not end in time.
    std::optional<int> run(const QStringList& arguments, int timeoutMs = 60000) {
        // After a failed start the wait below returns false at once, so the result is none as
        // well. A crash also gives none, which keeps it apart from a real exit status. After a
        // timeout the child is still running until stop() or the destructor.
        start(arguments);
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return m_process.exitCode();
    }
    /// Waits until standard error holds the text or the condition holds.
    bool awaitErrorOr(const QString& text, const std::function<bool()>& condition, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // Waits in slices of at most 50 ms so that the condition, which may watch a file
            // rather than a stream, is looked at regularly.
            m_process.waitForReadyRead(50);
            // Reading drains the buffer of the process, so the text is added to m_errors. That
            // also lets a message that arrives in two pieces be found.
            m_errors += QString::fromUtf8(m_process.readAllStandardError());
            if (m_errors.contains(text) || condition())
                return true;
        }
        return false;
    }
    // Returns everything written so far, including what awaitErrorOr already consumed, so messages
    // can be counted over the whole run.
    QString errors() {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    // Declared before the process, so it is destroyed after it and the runtime folder outlasts the
    // child.
    QTemporaryDir m_runtime;
    QProcess m_process;
    QString m_errors;
};

// Writes through the standard store, so a ConfigHome must already exist when this is called.
void seed(const SalarySettings& settings) {
    ASSERT_TRUE(openStandardStore()->setBlob(SalarySettings::key, settings.encode()));
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// --- a full disk ------------------------------------------------------------------

struct DiskCase {
    SmallDisk::Kind kind;
    // With 0 the write has to fail. With 1 it may succeed or fail, and the tests then check that
    // the status, message and file agree with each other.
    int freeBlocks;
};

// gtest finds this by argument-dependent lookup and uses it to describe the parameter in failure
// messages.
void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << SmallDisk::name(c.kind) << " with " << c.freeBlocks << " free blocks";
}

class FullDiskWriterTest : public ::testing::TestWithParam<DiskCase> {
protected:
    /// A small disk at <home>/<name>.
    std::unique_ptr<SmallDisk> mount(const char* name) {
        return std::make_unique<SmallDisk>(fs::path(local(home.path())) / name, GetParam().kind);
    }
    bool mustFail() const { return GetParam().freeBlocks == 0; }

    ConfigHome home;
    // Serves as a marker for every kind of target, the picture too: only an exact comparison
    // matters, so it need not be a valid image.
    const QByteArray old = QByteArrayLiteral("{\n  \"status\": \"PASS\"\n}\n");
};

TEST_P(FullDiskWriterTest, APreviewFailsWithStatusOneAndKeepsTheOldPicture) {
    auto disk = mount("out");
    FURROWKIN_REQUIRE_MOUNTED(*disk);
    const QString image = home.path() + "/out/old.png";
    writeBytes(image, old);
    // Must come after the old file is written, which itself needs space.
    disk->fill(GetParam().freeBlocks);
    // A failed ASSERT inside a helper returns only from that helper. This check stops the test
    // before it runs the program on a wrong setup.
    ASSERT_FALSE(HasFatalFailure());

    ProgramRun program(home);
    const auto status = program.run({"--preview", image});
    ASSERT_TRUE(status.has_value()) << program.errors().toStdString();
    if (mustFail()) {
        EXPECT_EQ(*status, 1) << "a preview on a full disk ended as a success";
    }
    if (*status != 0) {
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(program.errors().contains("预览图片无法写入 " + image))
            << program.errors().toStdString();
        EXPECT_TRUE(program.errors().contains("No space left on device"))
            << program.errors().toStdString();
        EXPECT_EQ(readAll(image), old);
    } else {
        EXPECT_EQ(QImage(image).size(), QSize(260, 250));
    }
    // A temporary file left beside the target would show up as a second entry, whether the write
    // held or not.
    EXPECT_EQ(disk->entries(), std::vector<std::string>{"old.png"});
}

TEST_P(FullDiskWriterTest, ALaunchReportFailsLoudlyAndKeepsTheOldReport) {
    seed(workday);
    auto disk = mount("out");
    FURROWKIN_REQUIRE_MOUNTED(*disk);
    const QString report = home.path() + "/out/r.json";
    writeBytes(report, old);
    disk->fill(GetParam().freeBlocks);
    ASSERT_FALSE(HasFatalFailure());

    ProgramRun program(home);
    // Uses start rather than run because the pet stays up after the report, so waiting for an exit
    // would only time out.
    program.start({"--launch-report", report});
    // The wait ends on the failure message or as soon as the file differs from the old bytes, so
    // both outcomes are noticed without waiting the full 20 s.
    ASSERT_TRUE(program.awaitErrorOr(
        "Result write failed: ", [&] { return readAll(report) != old; }, 20000))
        << program.errors().toStdString();
    const QString errors = program.errors();
    if (mustFail()) {
        EXPECT_TRUE(errors.contains("Result write failed: ")) << errors.toStdString();
    }
    if (errors.contains("Result write failed: ")) {
        EXPECT_TRUE(errors.contains("No space left on device")) << errors.toStdString();
        EXPECT_EQ(readAll(report), old);
    } else {
        // The false argument turns off exceptions: a missing or cut-off report gives a discarded
        // value, which fails the is_object check below instead of throwing.
        const auto json =
            nlohmann::json::parse(readAll(report).value_or("").toStdString(), nullptr, false);
        EXPECT_TRUE(json.is_object() && json.size() == 10u) << json.dump();
    }
    EXPECT_TRUE(program.running()) << "the pet ends after a report it could not write";
    EXPECT_EQ(disk->entries(), std::vector<std::string>{"r.json"});
}

TEST_P(FullDiskWriterTest, AnAutostartEntryFailsWithStatusOneAndKeepsTheOldEntry) {
    auto disk = mount("autostart");
    FURROWKIN_REQUIRE_MOUNTED(*disk);
    const QString entry = home.path() + "/autostart/com.plotbench.furrowkin.desktop";
    {
        // The first run creates a genuine entry while there is still space. The second run would
        // write the same entry, so one comparison with these bytes covers success and failure.
        ProgramRun first(home);
        ASSERT_EQ(first.run({"--autostart", "on"}), 0) << first.errors().toStdString();
    }
    const auto before = readAll(entry);
    ASSERT_TRUE(before && before->contains("Exec="));
    disk->fill(GetParam().freeBlocks);
    ASSERT_FALSE(HasFatalFailure());

    ProgramRun program(home);
    const auto status = program.run({"--autostart", "on"});
    ASSERT_TRUE(status.has_value());
    if (mustFail()) {
        EXPECT_EQ(*status, 1) << "an autostart entry on a full disk ended as a success";
    }
    if (*status != 0) {
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(program.errors().contains("No space left on device"))
            << program.errors().toStdString();
    }
    // Either way the entry is the complete one.
    EXPECT_EQ(readAll(entry), before);
    EXPECT_EQ(disk->entries(), std::vector<std::string>{"com.plotbench.furrowkin.desktop"});
}

TEST_P(FullDiskWriterTest, AnInteractionSelfCheckResultFailsLoudlyAndKeepsTheOldResult) {
    auto disk = mount("out");
    FURROWKIN_REQUIRE_MOUNTED(*disk);
    const QString result = home.path() + "/out/r.json";
    writeBytes(result, old);
    disk->fill(GetParam().freeBlocks);
    ASSERT_FALSE(HasFatalFailure());

    ProgramRun program(home);
    // Allows twice the default time, as the interaction checks take longer than a single write.
    const auto status = program.run({"--ui-self-test", result}, 120000);
    ASSERT_TRUE(status.has_value()) << program.errors().toStdString();
    const QString errors = program.errors();
    if (mustFail()) {
        EXPECT_EQ(errors.count("Result write failed: "), 1) << errors.toStdString();
    }
    if (errors.contains("Result write failed: ")) {
        EXPECT_TRUE(errors.contains("No space left on device")) << errors.toStdString();
        EXPECT_EQ(readAll(result), old);
        // A run whose result is not on disk has not done its job.
        EXPECT_EQ(*status, 1);
    } else {
        EXPECT_EQ(*status, 0);
        const auto json =
            nlohmann::json::parse(readAll(result).value_or("").toStdString(), nullptr, false);
        EXPECT_EQ(json.value("status", ""), "PASS") << json.dump();
    }
    EXPECT_EQ(disk->entries(), std::vector<std::string>{"r.json"});
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskWriterTest,
                         ::testing::Values(DiskCase{SmallDisk::Kind::tmpfs, 0},
                                           DiskCase{SmallDisk::Kind::tmpfs, 1},
                                           DiskCase{SmallDisk::Kind::ext4, 0},
                                           DiskCase{SmallDisk::Kind::ext4, 1}),
                         [](const ::testing::TestParamInfo<DiskCase>& param) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique. Every nonzero count maps to the same suffix, so a second
                             // nonzero count for one kind of disk would need a new suffix here.
                             return std::string(SmallDisk::name(param.param.kind)) +
                                    (param.param.freeBlocks ? "_oneFreeBlock" : "_noFreeBlock");
                         });

// --- targets that are not files -----------------------------------------------------

struct Target {
    // Also the wording the program must print: the test expects this text followed by ", not a
    // regular file; left as it is".
    const char* kind;
    bool needsRoot;
    std::function<bool(const QString& path)> make;
};

const Target targets[] = {
    {"a character device", true,
     [](const QString& p) {
         // The same device as /dev/null.
         return ::mknod(local(p).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     }},
    {"a FIFO", false, [](const QString& p) { return ::mkfifo(local(p).c_str(), 0600) == 0; }},
    {"a folder", false, [](const QString& p) { return QDir().mkpath(p + "/inside"); }},
};

// Tells whether the object at a path is still the same one. The mode includes the file type, and
// device is st_rdev, the number a device node stands for, not the disk it lies on.
struct Identity {
    ino_t inode;
    mode_t mode;
    dev_t device;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const QString& path) {
    // lstat neither opens the path nor follows a link, so it cannot block on a FIFO. A path that
    // does not exist gives none.
    struct stat status {};
    if (::lstat(local(path).c_str(), &status) != 0)
        return std::nullopt;
    return Identity{status.st_ino, status.st_mode, status.st_rdev};
}

bool skipForRoot(const Target& target) {
    if (!target.needsRoot || ::geteuid() == 0)
        return false;
    // On CI a skip is also recorded as a failure, so the device case cannot silently drop out
    // there.
    EXPECT_NE(qEnvironmentVariable("CI"), QStringLiteral("true")) << "CI runs as root";
    return true;
}

TEST(IrregularTargetTest, APreviewOrReportIntoADeviceFifoOrFolderIsRefused) {
    for (const Target& target : targets) {
        SCOPED_TRACE(target.kind);
        if (skipForRoot(target))
            continue;
        ConfigHome home;
        seed(workday);
        for (const char* option : {"--preview", "--launch-report"}) {
            SCOPED_TRACE(option);
            // Skips the two dashes, giving target-preview and target-launch-report. Each option
            // needs its own path because mknod and mkfifo fail on one that exists.
            const QString path = home.path() + "/target-" + QString::fromUtf8(option + 2);
            ASSERT_TRUE(target.make(path));
            const auto before = identity(path);
            ProgramRun program(home);
            if (std::string(option) == "--preview") {
                EXPECT_EQ(program.run({option, path}), 1);
            } else {
                program.start({option, path});
                // The condition is never true, so only the message or the timeout ends the wait.
                // The result is not used, as the checks below decide.
                program.awaitErrorOr(
                    "Result write failed: ", [] { return false; }, 20000);
                EXPECT_TRUE(program.running());
            }
            const QString errors = program.errors();
            EXPECT_TRUE(errors.contains(QString::fromUtf8(target.kind) +
                                        ", not a regular file; left as it is"))
                << errors.toStdString();
            if (std::string(option) == "--launch-report") {
                EXPECT_EQ(errors.count("Result write failed: "), 1) << errors.toStdString();
            }
            EXPECT_EQ(identity(path), before) << "the target was replaced";
            // The System flag is needed to list FIFOs and devices, and Hidden to list names that
            // begin with a dot.
            const QStringList left =
                QDir(home.path())
                    .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& name : left)
                EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
        }
    }
}

TEST(IrregularTargetTest, AFifoInPlaceOfTheSettingsFileDoesNotHangTheProgram) {
    ConfigHome home;
    // mkfifo does not create parent folders, so the settings folder has to be there first.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/plotbench"));
    ASSERT_EQ(::mkfifo(local(home.standardFile()).c_str(), 0600), 0);
    const auto before = identity(home.standardFile());
    const QString report = home.path() + "/report.json";
    ProgramRun program(home);
    program.start({"--launch-report", report});
    ASSERT_TRUE(program.awaitErrorOr(
        "Result write failed: ", [&] { return QFileInfo(report).size() > 0; }, 20000))
        << "no launch report within 20 s: the program blocked on the FIFO; "
        << program.errors().toStdString();
    const auto json =
        nlohmann::json::parse(readAll(report).value_or("").toStdString(), nullptr, false);
    ASSERT_TRUE(json.is_object()) << program.errors().toStdString();
    // Both defaults are the opposite of the expected value, so a report that lacks either key
    // fails.
    EXPECT_EQ(json.value("setupRequired", false), true);
    EXPECT_EQ(json.value("hasValidStoredConfig", true), false);
    EXPECT_TRUE(program.running());
    // Stops the pet before the last look, so the comparison covers everything it did up to its
    // end.
    program.stop();
    EXPECT_EQ(identity(home.standardFile()), before);
}

// --- what a diagnostic run leaves behind ----------------------------------------------

TEST(DiagnosticRunFolderTest, AnIsolatedRunRemovesTheFoldersItCreated) {
    const struct {
        const char* name;
        // The @ stands for the private folder, known only once each ConfigHome exists: "@/pet.png"
        // becomes pet.png inside it.
        QStringList arguments;
        int timeoutMs;
    } runs[] = {
        {"pet preview", {"--preview", "@/pet.png"}, 60000},
        {"settings preview", {"--preview", "@/settings.png", "--settings-preview"}, 60000},
        {"model self-checks", {"--self-test"}, 60000},
        {"interaction checks", {"--ui-self-test", "@/result.json"}, 120000},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        for (const bool seeded : {false, true}) {
            SCOPED_TRACE(seeded ? "with a stored configuration" : "on a fresh folder");
            ConfigHome home;
            if (seeded)
                seed(workday);
            const auto before = readAll(home.standardFile());
            QStringList arguments = run.arguments;
            arguments.replaceInStrings("@", home.path());
            ProgramRun program(home);
            EXPECT_EQ(program.run(arguments, run.timeoutMs), 0) << program.errors().toStdString();
            EXPECT_FALSE(QFileInfo::exists(home.suitesDir()));
            // Seeding creates this folder, so it must survive in that case. On a fresh start the
            // run must leave none behind.
            EXPECT_EQ(QFileInfo::exists(home.path() + "/plotbench"), seeded);
            EXPECT_EQ(readAll(home.standardFile()), before);
        }
    }
}

// The counterpart of the test above: cleaning up may remove only folders the run made itself. One
// that existed before stays, even though it is empty.
TEST(DiagnosticRunFolderTest, AFolderThatWasThereBeforeTheRunStays) {
    ConfigHome home;
    ASSERT_TRUE(QDir().mkpath(home.suitesDir()));
    ProgramRun program(home);
    EXPECT_EQ(program.run({"--preview", home.path() + "/pet.png"}), 0)
        << program.errors().toStdString();
    EXPECT_TRUE(QFileInfo(home.suitesDir()).isDir());
    EXPECT_TRUE(QDir(home.suitesDir()).isEmpty());
}

} // namespace
} // namespace furrowkin

// A QCoreApplication is enough, since the windows belong to the child processes and this one needs
// Qt only for processes, files and images.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
