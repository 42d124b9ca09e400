// Faults from outside while the program runs: the settings file damaged, deleted or
// made unwritable under a running session and a running shell, and result files that
// cannot be written.

#include "RobustnessSupport.h"
#include "app/AppDelegate.h"
#include "app/PetWindow.h"
#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "platform/KeyValueStore.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>

namespace furrowkin::robustness {
namespace {

const SalarySettings saved{800, 540, 1020};
const SalarySettings replacement{900.5, 480, 1080};

/// What the settings file on disk holds under the key, read from a copy so that the
/// process's cached view of the original file does not answer instead.
std::optional<SalarySettings> onDisk(const QString& file) {
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.conf");
    if (!QFile::copy(file, copy))
        return std::nullopt;
    const QSettings settings(copy, QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromUtf8(SalarySettings::key.data()));
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return SalarySettings::decodedValid(value.toByteArray().toStdString());
}

QByteArray randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

/// One way the file can be damaged behind the program's back.
struct FileFault {
    const char* name;
    std::function<void(const QString& file)> apply;
};

void PrintTo(const FileFault& fault, std::ostream* out) {
    *out << fault.name;
}

const FileFault recoverableFaults[] = {
    {"binary garbage", [](const QString& f) { writeFile(f, randomBytes(4096, 7)); }},
    {"a megabyte of garbage", [](const QString& f) { writeFile(f, randomBytes(1 << 20, 11)); }},
    {"broken INI",
     [](const QString& f) {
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

std::string faultName(const ::testing::TestParamInfo<FileFault>& param) {
    std::string name;
    for (const char* c = param.param.name; *c; ++c)
        name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    return name;
}

class SessionFileFaultTest : public ::testing::TestWithParam<FileFault> {};

TEST_P(SessionFileFaultTest, TheNextSaveStillReachesTheDisk) {
    ConfigHome home;
    SalarySession session(openStandardStore());
    ASSERT_TRUE(session.save(saved));
    ASSERT_EQ(onDisk(home.standardFile()), saved);

    GetParam().apply(home.standardFile());

    // The running session keeps what it adopted; reading the damaged store crashes
    // nothing and gives no configuration.
    EXPECT_EQ(session.settings(), saved);
    (void)SalarySettings::loadValid(*session.defaults());

    ASSERT_TRUE(session.save(replacement));
    EXPECT_EQ(session.settings(), replacement);
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
    // A later start sees the new record.
    EXPECT_EQ(SalarySession(openStandardStore()).settings(), replacement);
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionFileFaultTest, ::testing::ValuesIn(recoverableFaults),
                         faultName);

TEST(SessionUnwritableTest, AFailedSaveKeepsTheSettingsAndALaterSaveWorks) {
    ConfigHome home;
    SalarySession session(openStandardStore());
    ASSERT_TRUE(session.save(saved));

    // A folder where the file should be: nothing can be written there.
    QFile::remove(home.standardFile());
    ASSERT_TRUE(QDir().mkpath(home.standardFile()));
    EXPECT_FALSE(session.save(replacement));
    EXPECT_EQ(session.settings(), saved);
    EXPECT_NE(SalarySettings::loadValid(*session.defaults()), replacement);

    ASSERT_TRUE(QDir(home.standardFile()).removeRecursively());
    ASSERT_TRUE(session.save(replacement));
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
}

// --- the same faults under the running shell -----------------------------------------

class ShellFileFaultTest : public ::testing::TestWithParam<FileFault> {
protected:
    static void fill(SalaryWindowController& controller, const SalarySettings& settings) {
        controller.wage()->setText(QString::number(settings.dayWage, 'f', 2));
        controller.start()->setText(
            QString::fromStdString(SalarySettings::timeText(settings.startMinute)));
        controller.end()->setText(
            QString::fromStdString(SalarySettings::timeText(settings.endMinute)));
    }
};

TEST_P(ShellFileFaultTest, SavingFromTheSettingsWindowStillWorks) {
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    LaunchedShell shell;
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.petView(), nullptr);
    ASSERT_EQ(app.petView()->activeTimerCount(), 1);

    GetParam().apply(home.standardFile());
    app.petView()->updateAnimation();
    app.showSalarySettings();
    settle();
    SalaryWindowController& controller = app.salaryController();
    ASSERT_TRUE(controller.window()->isVisible());
    fill(controller, replacement);
    controller.saveSettings();

    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(app.session().settings(), replacement);
    EXPECT_EQ(app.petView()->salarySettings(), replacement);
    EXPECT_EQ(app.petView()->amount(), replacement.label(app.petView()->salaryDateProvider()()));
    EXPECT_EQ(app.petCreationCount(), 1);
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
    EXPECT_EQ(shell.terminations->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ShellFileFaultTest, ::testing::ValuesIn(recoverableFaults),
                         faultName);

TEST_F(ShellFileFaultTest, AnUnwritableStoreShowsTheFailureAndKeepsThePet) {
    ConfigHome home;
    ASSERT_TRUE(saved.save(*openStandardStore()));
    LaunchedShell shell;
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.petView(), nullptr);

    QFile::remove(home.standardFile());
    ASSERT_TRUE(QDir().mkpath(home.standardFile()));
    app.showSalarySettings();
    settle();
    SalaryWindowController& controller = app.salaryController();
    fill(controller, replacement);
    controller.saveSettings();

    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.errorLabel()->text(), QString::fromUtf8(AppDelegate::saveFailure.data()));
    EXPECT_EQ(app.session().settings(), saved);
    EXPECT_EQ(app.petView()->salarySettings(), saved);
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);

    // Once the disk takes writes again, the same window saves.
    ASSERT_TRUE(QDir(home.standardFile()).removeRecursively());
    controller.saveSettings();
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_EQ(app.petView()->salarySettings(), replacement);
    EXPECT_EQ(onDisk(home.standardFile()), replacement);
    EXPECT_EQ(app.petCreationCount(), 1);
}

// --- result and report files that cannot be written ----------------------------------

struct UnwritablePath {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;
};

const UnwritablePath unwritablePaths[] = {
    {"missing folder", [](const QTemporaryDir& d) { return d.filePath("missing/deeper/r.json"); }},
    {"a folder", [](const QTemporaryDir& d) { return d.path(); }},
    {"below a file",
     [](const QTemporaryDir& d) {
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
        LogCapture log;
        AppDelegate::writeJSON({{"status", "PASS"}}, path);
        EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(LogCapture::count(QStringLiteral("Result write failed: ")), 1);
        // The reason follows the prefix.
        EXPECT_GT(log.lines().value(0).size(), QStringLiteral("Result write failed: ").size());
    }
}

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
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    EXPECT_EQ(LogCapture::count(QStringLiteral("Result write failed: ")), 1);
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_EQ(shell.terminations->count(), 0);
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);
    app.petView()->updateAnimation();
    EXPECT_EQ(app.petView()->activeTimerCount(), 1);
}

} // namespace
} // namespace furrowkin::robustness
