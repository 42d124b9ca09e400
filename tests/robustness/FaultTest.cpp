// Faults from outside while the program runs: the settings file damaged, deleted or
// made unwritable under a running session and a running shell, a full disk under the
// settings, kills halfway through a save, something other than a file where the
// settings file belongs, and result files that cannot be written.

#include "RobustnessSupport.h"
#include "app/AppDelegate.h"
#include "app/PetWindow.h"
#include "diagnostics/DiagnosticRuns.h"
#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "model/SceneStyle.h"
#include "platform/SmallDisk.h"
#include "platform/core/KeyValueStore.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cctype>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace furrowkin::robustness {
namespace {

// The two records differ in all three fields, so a mix of old and new cannot compare equal to
// either. Times are minutes since midnight: 540 and 1020 are 09:00 and 17:00, 480 and 1080 are
// 08:00 and 18:00.
const SalarySettings saved{800, 540, 1020};
const SalarySettings replacement{900.5, 480, 1080};

/// What the settings file on disk holds under the key, read from a copy so that the
/// process's cached view of the original file does not answer instead.
std::optional<SalarySettings> onDisk(const QString& file) {
    // A new folder per call gives the copy a path this process has not opened before. It is
    // declared ahead of the QSettings so that it is removed after the reader is gone.
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.conf");
    // A missing file or a folder at the path ends here as no record, so a comparison against an
    // expected record fails instead of reading stale data.
    if (!QFile::copy(file, copy))
        return std::nullopt;
    const QSettings settings(copy, QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromUtf8(SalarySettings::key.data()));
    // An INI value written as @ByteArray(...) comes back as a QByteArray, while plain text such as
    // salarySettingsV1=800 comes back as a string. The type check keeps such a text from being
    // handed to the decoder.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return SalarySettings::decodedValid(value.toByteArray().toStdString());
}

// The seed fixes the sequence, because the standard defines the output of mt19937 exactly. A
// failing case can therefore be repeated with the same bytes.
QByteArray randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    // Each byte takes the low eight bits of one draw, so NULs, line ends and invalid UTF-8 can all
    // turn up.
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

/// One way the file can be damaged behind the program's back.
struct FileFault {
    // Serves both as the printed parameter and, after faultName, as part of the test's name, so it
    // has to be unique within the table.
    const char* name;
    // Gets the full path of the settings file and changes the disk directly, without going through
    // a store or a session.
    std::function<void(const QString& file)> apply;
};

// GoogleTest finds this by argument lookup. Without it a failure would print the raw bytes of the
// struct.
void PrintTo(const FileFault& fault, std::ostream* out) {
    *out << fault.name;
}

// Each of these faults leaves a path that can be written again, which is why the tests over this
// table demand that the next save succeeds. After the last one the save also has to create the
// folder anew.
const FileFault recoverableFaults[] = {
    {"binary garbage", [](const QString& f) { writeFile(f, randomBytes(4096, 7)); }},
    {"a megabyte of garbage", [](const QString& f) { writeFile(f, randomBytes(1 << 20, 11)); }},
    {"broken INI",
     [](const QString& f) {
         // The section header lacks its closing bracket, the quoted value is never closed, and the
         // text ends in two bytes that are not UTF-8.
         writeFile(f,
                   "[General\nsalarySettingsV1=\"@ByteArray({\\\"dayWage\\\":\n=\n[[[\n\xff\xfe");
     }},
    {"the blob replaced by a text",
     [](const QString& f) { writeFile(f, "[General]\nsalarySettingsV1=800\npetStyle=mining\n"); }},
    {"an empty file", [](const QString& f) { writeFile(f, QByteArray()); }},
    {"the file deleted", [](const QString& f) { QFile::remove(f); }},
    {"the whole folder deleted",
     [](const QString& f) { QDir(QFileInfo(f).absolutePath()).removeRecursively(); }},
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "a megabyte of
// garbage" becomes a_megabyte_of_garbage.
std::string faultName(const ::testing::TestParamInfo<FileFault>& param) {
    std::string name;
    // The cast matters because isalnum is undefined for a negative char.
    for (const char* c = param.param.name; *c; ++c)
        name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    return name;
}

class SessionFileFaultTest : public ::testing::TestWithParam<FileFault> {};

// One session stays open across the fault, so the second save starts from a store whose view of
// the file is out of date. Memory, disk and a newly opened session are then checked separately,
// since each could be wrong on its own.
TEST_P(SessionFileFaultTest, TheNextSaveStillReachesTheDisk) {
    // Declared before the session so that the configuration folder outlives the store using it.
    ConfigHome home;
    SalarySession session(openStandardStore());
    ASSERT_TRUE(session.save(saved));
    // Proves that the record really is on disk, so the fault has something to destroy.
    ASSERT_EQ(onDisk(home.standardFile()), saved);

    GetParam().apply(home.standardFile());

    // The running session keeps what it adopted; reading the damaged store crashes
    // nothing and gives no configuration.
    EXPECT_EQ(session.settings(), saved);
    (void)SalarySettings::loadValid(*session.defaults());

    // The same session saves again without being reopened; a store that trusted its earlier view
    // of the file could miss that the file is damaged or gone.
    ASSERT_TRUE(session.save(replacement));
    EXPECT_EQ(session.settings(), replacement);
    // The session's own answer is not enough here: it could have adopted the record in memory
    // while the file stayed damaged.
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
    // A later start sees the new record.
    EXPECT_EQ(SalarySession(openStandardStore()).settings(), replacement);
}

// ValuesIn copies the table, and each entry becomes a test of its own, so one failing fault does
// not hide the others.
INSTANTIATE_TEST_SUITE_P(Faults, SessionFileFaultTest, ::testing::ValuesIn(recoverableFaults),
                         faultName);

// The reverse of the recoverable faults: here the save must be refused, and the refusal must not
// change what the session holds.
TEST(SessionUnwritableTest, AFailedSaveKeepsTheSettingsAndALaterSaveWorks) {
    ConfigHome home;
    SalarySession session(openStandardStore());
    ASSERT_TRUE(session.save(saved));

    // A folder where the file should be: nothing can be written there.
    QFile::remove(home.standardFile());
    // The file has to be removed first, since mkpath cannot make a folder over it. A folder stops
    // the write for root too, whereas permission bits would not.
    ASSERT_TRUE(QDir().mkpath(home.standardFile()));
    EXPECT_FALSE(session.save(replacement));
    EXPECT_EQ(session.settings(), saved);
    // Accepts no record as well as the old one. What matters is that the store does not give back
    // the refused values from its own memory.
    EXPECT_NE(SalarySettings::loadValid(*session.defaults()), replacement);

    // Clears the path for the same session, which shows that one failure does not leave the store
    // refusing for good.
    ASSERT_TRUE(QDir(home.standardFile()).removeRecursively());
    ASSERT_TRUE(session.save(replacement));
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
}

// --- the same faults under the running shell -----------------------------------------

class ShellFileFaultTest : public ::testing::TestWithParam<FileFault> {
protected:
    // Types the record into the three fields as a user would. The fixed two-decimal format writes
    // 900.5 as 900.50 and avoids exponent notation, which the wage field's parser refuses. The
    // caller still has to call saveSettings().
    static void fill(SalaryWindowController& controller, const SalarySettings& settings) {
        controller.wage()->setText(QString::number(settings.dayWage, 'f', 2));
        controller.start()->setText(
            QString::fromStdString(SalarySettings::timeText(settings.startMinute)));
        controller.end()->setText(
            QString::fromStdString(SalarySettings::timeText(settings.endMinute)));
    }
};

// Runs the faults against the whole program: the shell starts on a good record, the file is
// damaged, and the user then saves through the settings window. Session, pet and disk must end
// with the same record.
TEST_P(ShellFileFaultTest, SavingFromTheSettingsWindowStillWorks) {
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    LaunchedShell shell;
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.petView(), nullptr);
    ASSERT_EQ(app.petView()->activeTimerCount(), 1);

    // The pet draws once with the fault in place, before the window is opened, so that drawing is
    // exercised on a damaged store too.
    GetParam().apply(home.standardFile());
    app.petView()->updateAnimation();
    app.showSalarySettings();
    settle();
    SalaryWindowController& controller = app.salaryController();
    ASSERT_TRUE(controller.window()->isVisible());
    fill(controller, replacement);
    // Uses the view's own clock, because the expected label has to be computed from the same
    // source of time as the one shown.
    const auto clock = app.petView()->salaryDateProvider();
    const Instant beforeSave = clock();
    controller.saveSettings();
    const Instant afterSave = clock();

    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(app.session().settings(), replacement);
    EXPECT_EQ(app.petView()->salarySettings(), replacement);
    // The label was computed at some moment of the save; the amount may step by a cent
    // between the two readings of the clock around it.
    EXPECT_THAT(app.petView()->amount(),
                ::testing::AnyOf(replacement.label(beforeSave), replacement.label(afterSave)));
    // The save has to update the pet that is already there. A second pet or a second timer would
    // mean that it was built again beside the first.
    EXPECT_EQ(app.petCreationCount(), 1);
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
    EXPECT_EQ(shell.terminations->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ShellFileFaultTest, ::testing::ValuesIn(recoverableFaults),
                         faultName);

// TEST_F registers this once, outside the parameterised runs, so GetParam() must not be called
// here. The fixture is used for fill().
TEST_F(ShellFileFaultTest, AnUnwritableStoreShowsTheFailureAndKeepsThePet) {
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    LaunchedShell shell;
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.petView(), nullptr);

    // Puts a folder in the file's place while the shell runs, so the next save cannot replace it.
    QFile::remove(home.standardFile());
    ASSERT_TRUE(QDir().mkpath(home.standardFile()));
    app.showSalarySettings();
    settle();
    SalaryWindowController& controller = app.salaryController();
    fill(controller, replacement);
    controller.saveSettings();

    // The window has to stay open so that the typed values are not lost and the user sees the
    // message.
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.errorLabel()->text(), QString::fromUtf8(AppDelegate::saveFailure.data()));
    // Session and pet both stay on the old record; a pet showing the new wage would promise
    // something the next start could not restore.
    EXPECT_EQ(app.session().settings(), saved);
    EXPECT_EQ(app.petView()->salarySettings(), saved);
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);

    // Once the disk takes writes again, the same window saves.
    ASSERT_TRUE(QDir(home.standardFile()).removeRecursively());
    // The fields are not filled again: this retry depends on the window still holding the texts of
    // the failed attempt.
    controller.saveSettings();
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(app.petView()->salarySettings(), replacement);
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
    EXPECT_EQ(app.petCreationCount(), 1);
}

// --- result and report files that cannot be written ----------------------------------

struct UnwritablePath {
    const char* name;
    // Builds the path inside the given folder and may create what it needs there. The folder must
    // outlive the use of the path.
    std::function<QString(const QTemporaryDir&)> make;
};

// Each path fails for another reason: its parent does not exist, it names a folder, its parent is
// a plain file, or it is empty. None depends on permissions, so the cases hold for root as well.
const UnwritablePath unwritablePaths[] = {
    {"missing folder", [](const QTemporaryDir& d) { return d.filePath("missing/deeper/r.json"); }},
    {"a folder", [](const QTemporaryDir& d) { return d.path(); }},
    {"below a file",
     [](const QTemporaryDir& d) {
         // With "plain" being a regular file, plain/r.json asks for an entry below something that
         // cannot have entries.
         writeFile(d.filePath("plain"), "x");
         return d.filePath("plain/r.json");
     }},
    {"empty path", [](const QTemporaryDir&) { return QString(); }},
};

TEST(ResultWriteTest, AnUnwritablePathLogsOnceAndReturns) {
    for (const UnwritablePath& c : unwritablePaths) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = c.make(dir);
        // Capturing starts once the path is prepared, so the lines counted below belong to the
        // write alone.
        LogCapture log;
        DiagnosticRuns::writeJSON({{"status", "PASS"}}, path);
        // The total is checked next to the count of the prefix, so an extra message with other
        // wording fails as well.
        EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(LogCapture::count(QStringLiteral("Result write failed: ")), 1);
        // The reason follows the prefix.
        EXPECT_GT(log.lines().value(0).size(), QStringLiteral("Result write failed: ").size());
    }
}

// A launch report is a side product: failing to write it may cost one log line, but neither the
// pet nor its timer.
TEST(ResultWriteTest, ALaunchReportThatCannotBeWrittenLeavesThePetRunning) {
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    QTemporaryDir dir;
    const QString report = dir.filePath("missing/report.json");
    LogCapture log;
    LaunchedShell shell({QStringLiteral("--launch-report"), report});
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.petView(), nullptr);

    QElapsedTimer clock;
    clock.start();
    // The events have to be processed during the wait. A plain sleep would hold back timers and
    // posted calls, and a report written from one of them would not even be tried.
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // Exactly one line after a second and a half of running shows that the failed write is not
    // tried and logged over and over.
    EXPECT_EQ(LogCapture::count(QStringLiteral("Result write failed: ")), 1);
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_EQ(shell.terminations->count(), 0);
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);
    app.petView()->updateAnimation();
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);
}

// --- a full disk under the settings ----------------------------------------------------

using furrowkin::testing::SmallDisk;

struct DiskCase {
    SmallDisk::Kind kind;
    // The number of blocks that fill() is asked to leave free, used as 0 or 1.
    int freeBlocks;
};

void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << SmallDisk::name(c.kind) << " with " << c.freeBlocks << " free blocks";
}

// Any count other than 0 is named _oneFreeBlock. Two different non-zero counts for one kind would
// therefore share a name, which GoogleTest rejects.
std::string diskCaseName(const ::testing::TestParamInfo<DiskCase>& param) {
    return std::string(SmallDisk::name(param.param.kind)) +
           (param.param.freeBlocks ? "_oneFreeBlock" : "_noFreeBlock");
}

// With 0 free blocks a save has to fail. With 1 it may fail or succeed, depending on whether the
// new file fits, so the tests accept either outcome but demand that everything agrees with it.
const DiskCase diskCases[] = {
    {SmallDisk::Kind::tmpfs, 0},
    {SmallDisk::Kind::tmpfs, 1},
    {SmallDisk::Kind::ext4, 0},
    {SmallDisk::Kind::ext4, 1},
};

/// $XDG_CONFIG_HOME/plotbench on a small file system of its own.
class FullSettingsDiskTest : public ::testing::TestWithParam<DiskCase> {
protected:
    // The mount point lies inside the folder of home, so home has to exist first. As a member it
    // is already constructed when SetUp runs.
    void SetUp() override {
        disk = std::make_unique<SmallDisk>(
            std::filesystem::path(home.path().toStdString()) / "plotbench", GetParam().kind);
        FURROWKIN_REQUIRE_MOUNTED(*disk);
    }
    // Releases the disk while the folder it is mounted in still exists. The shell, a local of the
    // test body, is gone by then.
    void TearDown() override { disk.reset(); }

    ConfigHome home;
    std::unique_ptr<SmallDisk> disk;
};

TEST_P(FullSettingsDiskTest, ASaveFromTheSettingsWindowFailsVisiblyAndKeepsTheOldFile) {
    ASSERT_TRUE(saved.save(*openStandardStore()));
    const QByteArray before = fileBytes(home.standardFile());
    LaunchedShell shell;
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.petView(), nullptr);
    disk->fill(GetParam().freeBlocks);
    ASSERT_FALSE(HasFatalFailure());

    app.showSalarySettings();
    settle();
    SalaryWindowController& controller = app.salaryController();
    controller.wage()->setText(QString::number(replacement.dayWage, 'f', 2));
    controller.start()->setText(
        QString::fromStdString(SalarySettings::timeText(replacement.startMinute)));
    controller.end()->setText(
        QString::fromStdString(SalarySettings::timeText(replacement.endMinute)));
    controller.saveSettings();

    if (GetParam().freeBlocks == 0) {
        EXPECT_TRUE(controller.window()->isVisible()) << "a save on a full disk looked successful";
    }
    if (controller.window()->isVisible()) {
        EXPECT_EQ(controller.errorLabel()->text(),
                  QString::fromUtf8(AppDelegate::saveFailure.data()));
        EXPECT_EQ(fileBytes(home.standardFile()), before);
        EXPECT_EQ(app.session().settings(), saved);
        EXPECT_EQ(app.petView()->salarySettings(), saved);
        // Memory matches the disk.
        EXPECT_EQ(SalarySettings::loadValid(*app.session().defaults()), saved);
    } else {
        // The last block took the whole new file.
        EXPECT_EQ(onDisk(home.standardFile()), replacement);
        EXPECT_EQ(app.petView()->salarySettings(), replacement);
    }
    // No temporary copy is left: only the file and the store's lock file.
    EXPECT_EQ(disk->entries(), (std::vector<std::string>{"furrowkin.conf", "furrowkin.conf.lock"}));
    // The next start sees what the running pet shows.
    EXPECT_EQ(SalarySession(openStandardStore()).settings(), app.session().settings());
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);
    EXPECT_EQ(shell.terminations->count(), 0);
}

TEST_P(FullSettingsDiskTest, ASceneSwitchThatCannotBeStoredSaysSo) {
    ASSERT_TRUE(saved.save(*openStandardStore()));
    ASSERT_TRUE(openStandardStore()->setText(sceneStyle::storeKey, "farm"));
    const QByteArray before = fileBytes(home.standardFile());
    LaunchedShell shell;
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.petView(), nullptr);
    disk->fill(GetParam().freeBlocks);
    ASSERT_FALSE(HasFatalFailure());

    QAction* fishing = nullptr;
    for (QAction* item : app.styleItems())
        if (item->data().toString() == QStringLiteral("fishing"))
            fishing = item;
    ASSERT_NE(fishing, nullptr);
    LogCapture log;
    app.changeStyle(fishing);

    const QByteArray after = fileBytes(home.standardFile());
    if (GetParam().freeBlocks == 0) {
        EXPECT_EQ(after, before) << "a full disk changed the settings file";
    }
    if (after == before) {
        EXPECT_GE(LogCapture::count(QStringLiteral("furrowkin：设置未能保存")), 1)
            << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.lines().join('\n').contains("No space left on device"))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(sceneStyle::load(*app.session().defaults()), SceneStyle::farm);
    } else {
        EXPECT_EQ(sceneStyle::load(*app.session().defaults()), SceneStyle::fishing);
    }
    // No temporary copy is left: only the file and the store's lock file.
    EXPECT_EQ(disk->entries(), (std::vector<std::string>{"furrowkin.conf", "furrowkin.conf.lock"}));
    // The salary record is never lost to the failed switch.
    EXPECT_EQ(onDisk(home.standardFile()), saved);
    EXPECT_EQ(sceneStyle::load(*openStandardStore()), sceneStyle::load(*app.session().defaults()));
}

INSTANTIATE_TEST_SUITE_P(Disks, FullSettingsDiskTest, ::testing::ValuesIn(diskCases), diskCaseName);

// --- a save killed halfway -------------------------------------------------------------

/// The store tool over the current configuration folder.
std::unique_ptr<QProcess> startStoreTool() {
    // The child inherits this process's environment and so works on the same configuration folder.
    // Its channels are merged so that one readAll() returns both answers and log lines.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStringLiteral(FURROWKIN_STORE_TOOL), {});
    // The result is not checked here. If the tool did not start, the caller's waitForFinished()
    // returns false and fails the test there.
    process->waitForStarted(10000);
    return process;
}

// Measures one undisturbed save, then kills further saves at random moments within that time.
// After each kill the file must be either the old one, byte for byte, or one that holds the
// complete new record.
TEST(KilledSaveTest, ARepairSaveKilledAnywhereLeavesTheOldFileOrTheNewRecord) {
    ConfigHome home;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(home.standardFile()).absolutePath()));
    // 20 MB that no longer parse as settings: the save writes a whole new file over it.
    const QByteArray garbage = randomBytes(20 << 20, 23);
    writeFile(home.standardFile(), garbage);

    // How long one save takes when nothing interrupts it.
    QElapsedTimer clock;
    clock.start();
    auto whole = startStoreTool();
    ASSERT_TRUE(whole->waitForFinished(60000));
    // The floor of 20 ms keeps the delay range from shrinking to nothing; a duration of 0 would
    // make the remainder below a division by zero.
    const qint64 duration = std::max<qint64>(clock.elapsed(), 20);
    ASSERT_EQ(whole->exitCode(), 0) << whole->readAll().toStdString();
    ASSERT_EQ(onDisk(home.standardFile()), (SalarySettings{900.5, 480, 1080}));

    std::mt19937 random(31);
    // The two counters are just reported. How the kills divide depends on the machine's timing, so
    // nothing is asserted about them.
    int oldKept = 0;
    int newWritten = 0;
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        // The garbage is written again only if the previous round replaced it, which spares a 20
        // MB write after a round that kept the old file.
        if (fileBytes(home.standardFile()) != garbage)
            writeFile(home.standardFile(), garbage);
        auto process = startStoreTool();
        // A remainder of the duration gives 0 to duration - 1 ms: for 120 ms the kill comes after
        // 0 to 119 ms.
        QThread::msleep(static_cast<unsigned long>(random() % static_cast<unsigned>(duration)));
        // On Unix this sends SIGKILL, so the tool gets no chance to clean up or finish its write.
        process->kill();
        ASSERT_TRUE(process->waitForFinished(10000));

        const QByteArray now = fileBytes(home.standardFile());
        if (now == garbage) {
            ++oldKept;
        } else {
            // A half-written file would give no record or a wrong one, so decoding the full record
            // rules out a mixture.
            ASSERT_EQ(onDisk(home.standardFile()), (SalarySettings{900.5, 480, 1080}))
                << "a kill left " << now.size() << " bytes that are neither file";
            ++newWritten;
        }
    }
    // Kills landed before and after the rename alike.
    std::printf("killed saves: %d kept the old file, %d left the new record\n", oldKept,
                newWritten);
}

// --- something other than a file where the settings file belongs -----------------------

struct SettingsPathOccupant {
    const char* name;
    // Making a device node needs root, so the entry is passed over for other users.
    bool needsRoot;
    std::function<void(const QString& path)> make;
};

// None of these is a regular file. Opening a FIFO for reading can wait forever for a writer, which
// is the hang the test guards against. The folder gets an inner one so that it is not empty.
const SettingsPathOccupant occupants[] = {
    {"a FIFO", false, [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }},
    {"a link to /dev/null", false,
     [](const QString& p) { QFile::link(QStringLiteral("/dev/null"), p); }},
    {"a character device", true,
     [](const QString& p) {
         ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0600, makedev(1, 5));
     }},
    {"a folder", false, [](const QString& p) { QDir().mkpath(p + QStringLiteral("/inside")); }},
};

TEST(IrregularSettingsFileTest, ReadsAsNoConfigurationRefusesTheSaveAndNeverBlocks) {
    for (const SettingsPathOccupant& c : occupants) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            // Being passed over is fine on a developer's machine, but in CI the same situation
            // fails the test so that the case cannot drop out unnoticed.
            EXPECT_NE(qEnvironmentVariable("CI"), QStringLiteral("true"))
                << "CI runs as root: mknod must work";
            continue;
        }
        ConfigHome home;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home.standardFile()).absolutePath()));
        c.make(home.standardFile());
        // stat follows links, so for the link to /dev/null it describes the target. Its success
        // also shows that make() worked, as the table's functions ignore their results.
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(home.standardFile()).constData(), &before), 0);

        auto process = startStoreTool();
        // The tool runs as a separate process with a time limit, because a blocking open in this
        // process would hang the whole test program.
        const bool ended = process->waitForFinished(20000);
        if (!ended)
            process->kill();
        ASSERT_TRUE(ended) << "opening the settings blocked";
        const QString output = QString::fromUtf8(process->readAll());
        EXPECT_EQ(process->exitCode(), 1) << output.toStdString();
        EXPECT_TRUE(output.contains("settings: none")) << output.toStdString();
        EXPECT_TRUE(output.contains("save: refused")) << output.toStdString();
        EXPECT_TRUE(output.contains("not a settings file; left as it is")) << output.toStdString();

        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(home.standardFile()).constData(), &after), 0);
        // Inode, mode and device number together show that the occupant was neither replaced nor
        // changed in type or permissions.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
}

// --- system calls that fail around the rename (strace fault injection) ----------------

/// What the store tool printed and how it ended, run under strace with the given
/// filter and injection; none when strace cannot run here (skipped outside CI).
struct InjectedRun {
    // Stays at -1 until a run has ended, a value that no expected exit status matches.
    int status = -1;
    QString output;
};

// Puts strace in front of the store tool. The injection arguments choose the calls and the fault,
// while the tool arguments go to the tool itself.
std::optional<InjectedRun> runInjected(const QStringList& injection, const QStringList& tool) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // LeakSanitizer cannot work in a traced process: a sanitizer build's leak pass
    // leaves the traced tool without it.
    auto environment = QProcessEnvironment::systemEnvironment();
    // Options already set are kept: a=1 becomes a=1:detect_leaks=0, and an empty value gives no
    // leading colon. Standing last, the setting wins over an earlier one of the same name.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
    process.setProcessEnvironment(environment);
    // The trace goes to /dev/null, so the captured output is the tool's own text plus any
    // complaint by strace. The "--" keeps the tool's arguments from being read as options of
    // strace.
    process.start(QStringLiteral("strace"), QStringList{"-f", "-qq", "-o", "/dev/null"} +
                                                injection +
                                                QStringList{"--", FURROWKIN_STORE_TOOL} + tool);
    // Covers a machine without strace as well as a run that does not end within a minute; both
    // count as no result.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return std::nullopt;
    InjectedRun run{process.exitCode(), QString::fromUtf8(process.readAll())};
    // strace can start and still be denied tracing, for example in a container. Both words are
    // required so that a message of the tool is not mistaken for this.
    if (run.output.contains("strace:") && run.output.contains("ptrace"))
        return std::nullopt;
    return run;
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper they
// would leave the test running. It can thus be used only where the function returns void.
#define FURROWKIN_REQUIRE_STRACE(run)                                                              \
    do {                                                                                           \
        if (!(run)) {                                                                              \
            if (qEnvironmentVariable("CI") == QStringLiteral("true"))                              \
                FAIL() << "CI must run the strace fault injection";                                \
            GTEST_SKIP() << "strace cannot trace here";                                            \
        }                                                                                          \
    } while (false)

// What the store tool saves. It has to match the record in the tool, which is a separate program,
// even though the values equal those of replacement.
const SalarySettings toolRecord{900.5, 480, 1080};

/// The scene stored in the file on disk, read from a copy.
QString sceneOnDisk(const QString& file) {
    // Returns an empty string when the file cannot be copied or has no scene, so both cases differ
    // from any expected scene name.
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.conf");
    if (!QFile::copy(file, copy))
        return {};
    return QSettings(copy, QSettings::IniFormat).value("petStyle").toString();
}

/// A foreign key in the settings file: no write may drop it.
constexpr char foreignKey[] = "otherTool.window";

TEST(InjectedReadFaultTest, AFailedReadIsUnknownAndNoWriteDropsWhatItCouldNotRead) {
    // The store tool opens and reads the settings file once at the start, once under the
    // lock before each write and once after each rename: the save's reads are the 2nd
    // and 3rd opens and the 3rd to 6th reads (each read of a whole file ends on a read
    // that finds its end), the scene switch's follow.
    const struct {
        const char* name;
        const char* syscall;
        const char* fault;
        const char* when;
        bool startsConfigured;
        bool saves;
        bool switches;
    } cases[] = {
        // One failed open or read is tried again: nothing is lost, nothing refused.
        {"the open at the start", "openat", "error=EACCES", "1", true, true, true},
        {"the open before the save", "openat", "error=EACCES", "2", true, true, true},
        {"the open after the rename", "openat", "error=EACCES", "3", true, true, true},
        {"the read at the start", "read", "error=EIO", "1", true, true, true},
        {"the read before the save", "read", "error=EIO", "3", true, true, true},
        {"the read after the rename", "read", "error=EIO", "5", true, true, true},
        // A read that ends early or claims bytes it never read is no shorter file.
        {"a read at the start that ends early", "read", "retval=0", "1", true, true, true},
        {"a read at the start that claims more than the file", "read", "retval=7", "1", true, true,
         true},
        // From the read-back after the rename on, nothing can be read: the save counts
        // (the new file was read back before its rename), the scene switch is refused.
        {"every open from the read-back on", "openat", "error=EACCES", "3+", true, true, false},
        {"every read from the read-back on", "read", "error=EIO", "5+", true, true, false},
        // No read ever succeeds: nothing is written over the file.
        {"every open", "openat", "error=EACCES", "1+", false, false, false},
        {"every read", "read", "error=EIO", "1+", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome home;
        ASSERT_TRUE(saved.save(*openStandardStore()));
        ASSERT_TRUE(openStandardStore()->setText(foreignKey, "kept"));
        const QByteArray before = fileBytes(home.standardFile());
        const auto run = runInjected(
            {"-P", home.standardFile(), "-e", QStringLiteral("trace=") + c.syscall, "-e",
             QStringLiteral("inject=%1:%2:when=%3").arg(c.syscall, c.fault, c.when)},
            {"scene"});
        FURROWKIN_REQUIRE_STRACE(run);
        const std::string output = run->output.toStdString();
        EXPECT_TRUE(
            run->output.contains(c.startsConfigured ? "settings: present" : "settings: none"))
            << output;
        EXPECT_EQ(run->status, c.saves ? 0 : 1) << output;
        EXPECT_TRUE(run->output.contains(c.saves ? "save: held" : "save: refused")) << output;
        EXPECT_TRUE(run->output.contains(c.switches ? "scene: held" : "scene: refused")) << output;
        if (!c.saves) {
            EXPECT_TRUE(run->output.contains("nothing was written")) << output;
            EXPECT_EQ(fileBytes(home.standardFile()), before);
            // Said once, at the start, however many writes it then refuses.
            EXPECT_EQ(run->output.count("furrowkin：无法读取 " + home.standardFile()), 1) << output;
            EXPECT_LT(run->output.indexOf("furrowkin：无法读取"),
                      run->output.indexOf("settings: none"))
                << output;
        }
        if (c.saves) {
            EXPECT_EQ(onDisk(home.standardFile()), toolRecord) << output;
        }
        EXPECT_EQ(sceneOnDisk(home.standardFile()),
                  c.switches ? QStringLiteral("fishing") : QString())
            << output;
        // Not one key of the file is dropped by any of it.
        QTemporaryDir copyDir;
        ASSERT_TRUE(QFile::copy(home.standardFile(), copyDir.filePath("copy.conf")));
        EXPECT_EQ(QSettings(copyDir.filePath("copy.conf"), QSettings::IniFormat)
                      .value(foreignKey)
                      .toString(),
                  QStringLiteral("kept"))
            << output << fileBytes(home.standardFile()).toStdString();
    }
}

// Once the rename has happened, readers already see the new record. A failed flush of the folder
// therefore may not turn the save into a failure; it is reported in the log instead.
TEST(InjectedFolderFlushTest, AfterTheRenameTheSaveHeldAndAFlushNotConfirmedIsLogged) {
    const struct {
        const char* name;
        QStringList injection;
    } cases[] = {
        {"the folder flush fails", {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO"}},
        {"the folder cannot be opened for its flush",
         {"-e", "trace=openat", "-e", "inject=openat:error=EACCES"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome home;
        ASSERT_TRUE(saved.save(*openStandardStore()));
        const QString folder = QFileInfo(home.standardFile()).absolutePath();
        // Limiting the fault to the folder's own path leaves the opening and flushing of the files
        // inside it untouched.
        const auto run = runInjected(QStringList{"-P", folder} + c.injection, {});
        FURROWKIN_REQUIRE_STRACE(run);
        const std::string output = run->output.toStdString();
        EXPECT_EQ(run->status, 0) << output;
        EXPECT_TRUE(run->output.contains("save: held")) << output;
        // Exactly one warning is expected: none would hide the missing confirmation, and a second
        // would repeat it for the same save.
        EXPECT_EQ(run->output.count("未能确认已写入磁盘"), 1) << output;
        EXPECT_EQ(onDisk(home.standardFile()), toolRecord);
        EXPECT_EQ(SalarySession(openStandardStore()).settings(), toolRecord);
    }
}

// --- a settings file the user cannot read ---------------------------------------------------

TEST(UnreadableSettingsFileTest, IsReportedAtTheStartAndNeverWrittenOver) {
    // Root reads every file: the store tool runs as another user (nobody), over a
    // configuration folder of that user's.
    if (::geteuid() != 0) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true"))
            FAIL() << "CI runs as root: the store tool must run as another user";
        GTEST_SKIP() << "needs root to act as another user";
    }
    constexpr uid_t nobody = 65534;
    const struct {
        const char* name;
        mode_t fileMode;
        mode_t folderMode;
        const char* reason;
    } cases[] = {
        {"a file of mode 0000", 0000, 0700, "Permission denied"},
        {"a file in a folder that cannot be searched", 0600, 0600, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString config = dir.filePath("config");
        const QString folder = config + "/plotbench";
        const QString file = folder + "/furrowkin.conf";
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            ConfigHome scratch;
            ASSERT_TRUE(saved.save(*openStandardStore()));
            ASSERT_TRUE(QFile::copy(scratch.standardFile(), file));
        }
        const QByteArray before = fileBytes(file);
        // The tool itself is copied where the other user can run it.
        const QString tool = dir.filePath("furrowkin_store_tool");
        ASSERT_TRUE(QFile::copy(QStringLiteral(FURROWKIN_STORE_TOOL), tool));
        for (const QString& each : {dir.path(), config, folder, file, tool})
            ASSERT_EQ(::chown(QFile::encodeName(each).constData(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("HOME"), dir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("setpriv"),
                      {"--reuid=65534", "--regid=65534", "--clear-groups", tool, "scene"});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAll());
        const std::string shown = output.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << shown;
        // Said once, before the start decides that setup is needed.
        const QString said = QStringLiteral("furrowkin：无法读取 ") + file + QStringLiteral("（") +
                             QString::fromLatin1(c.reason) + QStringLiteral("）");
        EXPECT_EQ(output.count(said), 1) << shown;
        EXPECT_LT(output.indexOf(said), output.indexOf("settings: none")) << shown;
        EXPECT_TRUE(output.contains("save: refused")) << shown;
        EXPECT_TRUE(output.contains("scene: refused")) << shown;
        EXPECT_TRUE(output.contains("nothing was written")) << shown;
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        EXPECT_EQ(fileBytes(file), before);
    }
}

TEST(ConcurrentWritersTest, WritersInManyProcessesNeitherMisreportNorDropEachOthersKeys) {
    // Two pets on two displays over one store are allowed; here ten processes write one
    // store at once, each its own keys, one write per key.
    constexpr int writers = 10;
    constexpr int keysEach = 40;
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int w = 0; w < writers; ++w) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(FURROWKIN_STORE_TOOL),
                       {"keys", QStringLiteral("writer%1.key").arg(w), QString::number(keysEach)});
        processes.push_back(std::move(process));
    }
    for (int w = 0; w < writers; ++w) {
        SCOPED_TRACE(w);
        QProcess& process = *processes[static_cast<std::size_t>(w)];
        ASSERT_TRUE(process.waitForFinished(300000));
        const std::string output = process.readAll().toStdString();
        EXPECT_EQ(process.exitCode(), 0) << output;
        EXPECT_NE(output.find("refused: 0"), std::string::npos) << output;
    }
    // Every key of every writer is in the file, and the record none of them wrote.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(home.standardFile(), dir.filePath("copy.conf")));
    QSettings onDiskCopy(dir.filePath("copy.conf"), QSettings::IniFormat);
    int missing = 0;
    for (int w = 0; w < writers; ++w)
        for (int k = 0; k < keysEach; ++k)
            if (onDiskCopy.value(QStringLiteral("writer%1.key%2").arg(w).arg(k)).toString() !=
                QString::number(k))
                ++missing;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(onDisk(home.standardFile()), saved);
}

TEST(ConcurrentWritersTest, AWriterThatKeepsTheLockStopsNoStartAndRefusesWritesPlainly) {
    // A writer stopped while it holds the store's lock (here flock(1) holding it): a
    // start still reads the settings, a save waits a bounded time and is refused with
    // the reason, and the file is untouched; once the lock is free, saves hold again.
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    const QByteArray before = fileBytes(home.standardFile());
    // One process holds the lock: the shell takes it on descriptor 9 and becomes sleep,
    // which keeps the descriptor, so ending that one process frees the lock.
    QProcess holder;
    holder.start(QStringLiteral("sh"), {"-c", "exec 9>>\"$0\" && flock 9 && exec sleep 120",
                                        home.standardFile() + QStringLiteral(".lock")});
    ASSERT_TRUE(holder.waitForStarted(10000));
    const QString command = QStringLiteral("/proc/%1/comm").arg(holder.processId());
    for (int i = 0; i < 1000 && fileBytes(command) != "sleep\n"; ++i)
        QThread::msleep(10);
    ASSERT_EQ(fileBytes(command), "sleep\n");

    auto blocked = startStoreTool();
    ASSERT_TRUE(blocked->waitForFinished(120000));
    const std::string output = blocked->readAll().toStdString();
    EXPECT_EQ(blocked->exitCode(), 1) << output;
    EXPECT_NE(output.find("settings: present"), std::string::npos) << output;
    EXPECT_NE(output.find("held the lock"), std::string::npos) << output;
    EXPECT_EQ(fileBytes(home.standardFile()), before);

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(10000));
    auto freed = startStoreTool();
    ASSERT_TRUE(freed->waitForFinished(60000));
    EXPECT_EQ(freed->exitCode(), 0) << freed->readAll().toStdString();
    EXPECT_EQ(onDisk(home.standardFile()), toolRecord);
}

// Checks that the temporary copies of interrupted saves do not pile up and that a save running to
// its end leaves none.
TEST(KilledSaveTest, CopiesLeftByKilledSavesAreRemovedByTheNextWholeSave) {
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    const QDir folder(QFileInfo(home.standardFile()).absolutePath());
    // The copies begin with a dot, so they are listed only with QDir::Hidden. The folder is read
    // again at each call.
    const auto copies = [&] {
        return folder.entryList({".furrowkin.conf.*.tmp"}, QDir::Files | QDir::Hidden);
    };
    // Each save is killed just before its rename, with its whole copy written.
    for (int round = 0; round < 40; ++round) {
        // The signal strikes at the rename call, so the tool dies before the old file is replaced.
        const auto run = runInjected({"-e", "trace=rename", "-e", "inject=rename:signal=KILL"}, {});
        FURROWKIN_REQUIRE_STRACE(run);
        // A save reported as held would mean that the kill had missed its moment and the round
        // proved nothing.
        ASSERT_FALSE(run->output.contains("save: held")) << run->output.toStdString();
    }
    // Each killed save removed the copy of the one before, whose writer was gone.
    ASSERT_EQ(copies().size(), 1) << copies().join(' ').toStdString();
    // After forty interrupted saves the original record is still the one in place.
    EXPECT_EQ(onDisk(home.standardFile()), saved);

    auto whole = startStoreTool();
    ASSERT_TRUE(whole->waitForFinished(60000));
    EXPECT_EQ(whole->exitCode(), 0) << whole->readAll().toStdString();
    // The finished save renames its own copy into place and clears away the one left over from the
    // last killed round.
    EXPECT_EQ(copies(), QStringList()) << copies().join(' ').toStdString();
    EXPECT_EQ(onDisk(home.standardFile()), toolRecord);
}

} // namespace
} // namespace furrowkin::robustness
