// Runs the real furrowkin program as a maintainer would, each time over a private
// configuration folder, and reads what it leaves behind.
#include "model/SalarySettings.h"
#include "platform/core/Instant.h"
#include "platform/core/KeyValueStore.h"
#include "support/ConfigHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace furrowkin {
namespace {

using testing::ConfigHome;
using testing::readAll;

QString programPath() {
    return qEnvironmentVariable("FURROWKIN_PROGRAM");
}

/// The launch report's form of CMake's project version: major.minor "build" patch.
std::string launchReportVersion() {
    const QStringList parts = QStringLiteral(FURROWKIN_PROJECT_VERSION).split('.');
    if (parts.size() != 3)
        return "unreadable project version " FURROWKIN_PROJECT_VERSION;
    return (parts[0] + '.' + parts[1] + " build " + parts[2]).toStdString();
}

/// A stored scene, or none.
using Style = std::optional<std::string>;
const SalarySettings workday{800, 540, 1020};

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(programPath().isEmpty()) << "FURROWKIN_PROGRAM is not set";
    }
    void TearDown() override {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    /// Stores settings (and a scene) the way the program does, in the folder the next
    /// run uses (ConfigHome points XDG_CONFIG_HOME of this process at it).
    void seed(const SalarySettings& settings, const Style& style = std::nullopt) {
        auto store = openStandardStore();
        ASSERT_EQ(store->filePath(), home->standardFile().toStdString());
        ASSERT_TRUE(store->setBlob(SalarySettings::key, settings.encode()));
        if (style) {
            ASSERT_TRUE(store->setText("petStyle", *style));
        }
    }

    void start(const QStringList& arguments) {
        process = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home->path());
        process->setProcessEnvironment(env);
        process->start(programPath(), arguments);
        ASSERT_TRUE(process->waitForStarted(10000));
    }

    /// Runs the program to its end; the exit status, or none when it did not end.
    std::optional<int> run(const QStringList& arguments, int timeoutMs = 60000) {
        start(arguments);
        if (!process->waitForFinished(timeoutMs) || process->exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return process->exitCode();
    }

    QString file(const char* name) const { return home->path() + "/" + name; }
    QString errors() const { return QString::fromUtf8(process->readAllStandardError()); }

    /// The JSON file once it exists (a running program writes it after a delay).
    static std::optional<nlohmann::json> awaitJson(const QString& path, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (const auto bytes = readAll(path); bytes && !bytes->isEmpty())
                return nlohmann::json::parse(bytes->toStdString(), nullptr, false);
            QThread::msleep(50);
        }
        return std::nullopt;
    }

    /// No private suite is left, and the standard store is what it was.
    void expectStoresUntouched(const std::optional<QByteArray>& before) const {
        EXPECT_TRUE(home->suiteFiles().isEmpty()) << home->suiteFiles().join(' ').toStdString();
        EXPECT_EQ(readAll(home->standardFile()), before);
    }

    /// A fresh, empty configuration folder for the next run.
    void freshHome() {
        home.reset(); // puts XDG_CONFIG_HOME back before the next folder takes it
        home = std::make_unique<ConfigHome>();
    }

    std::unique_ptr<ConfigHome> home = std::make_unique<ConfigHome>();
    std::unique_ptr<QProcess> process;
};

/// Every member that holds a boolean is true, nested objects included.
void expectAllChecksHeld(const nlohmann::json& object, const std::string& where) {
    for (const auto& [key, value] : object.items()) {
        if (value.is_boolean())
            EXPECT_TRUE(value.get<bool>()) << where << "." << key;
        else if (value.is_object())
            expectAllChecksHeld(value, where + "." + key);
    }
}

TEST_F(CommandLineTest, UiSelfTestPassesOnAPrivateStore) {
    seed(workday, "fishing");
    const auto before = readAll(home->standardFile());
    const QString result = file("result.json");
    const QString report = file("report.json");
    const Instant started = wallClockNow();
    ASSERT_EQ(run({"--ui-self-test", result, "--launch-report", report}, 90000), 0)
        << errors().toStdString();
    const Instant ended = wallClockNow();

    const auto json = awaitJson(result, 1000);
    ASSERT_TRUE(json && json->is_object()) << "no result file";
    EXPECT_EQ(json->size(), 3u);
    EXPECT_EQ(json->value("status", ""), "PASS") << json->dump(2);
    const auto& startup = json->at("startup");
    const auto& editing = json->at("editing");
    EXPECT_EQ(startup.value("status", ""), "PASS") << startup.value("error", "");
    EXPECT_EQ(editing.value("status", ""), "PASS") << editing.value("error", "");
    EXPECT_EQ(startup.value("petCreationCount", -1), 1);
    EXPECT_EQ(startup.value("setupCancelCallbackCount", -1), 2);
    // The label saved with the checks' day (800 from 09:00 to 17:00) at the real time of
    // the save, some moment of the run.
    const SalarySettings saved{800, 9 * 60, 17 * 60};
    std::vector<std::string> labels;
    for (Instant t = started; t < ended; t += 0.25)
        labels.push_back(saved.label(t));
    labels.push_back(saved.label(ended));
    EXPECT_NE(std::find(labels.begin(), labels.end(), startup.value("savedLabel", "")),
              labels.end())
        << startup.value("savedLabel", "") << " is the label of no moment of the run";
    EXPECT_EQ(startup.value("isolation", ""), "unique test suite; no standard salary writes");
    EXPECT_EQ(startup.value("bundleIdentifier", ""), "com.plotbench.furrowkin");
    EXPECT_EQ(startup.at("fieldMouseHitTargets").size(), 3u);
    EXPECT_GT(startup.size(), 40u);
    expectAllChecksHeld(*json, "result");
    EXPECT_FALSE(QFile::exists(report)) << "a self-test run writes no launch report";
    expectStoresUntouched(before);
}

TEST_F(CommandLineTest, PetPreviewIsTheFarmSceneWithDefaultSettings) {
    seed(workday, "fishing");
    const auto before = readAll(home->standardFile());
    const QString image = file("pet.png");
    ASSERT_EQ(run({"--preview", image}), 0) << errors().toStdString();
    const QImage png(image);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(260, 250));
    // Soil of the field between clods and tufts: the cell (36, 58) of the grid at
    // (10, 47), 3 points per cell.
    EXPECT_EQ(png.pixel(10 + 36 * 3 + 1, 47 + 58 * 3 + 1), qRgba(0x67, 0x40, 0x2B, 0xFF));
    // The window's corner is transparent.
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    expectStoresUntouched(before);
}

TEST_F(CommandLineTest, SettingsPreviewIsTheFirstUseWindow) {
    const QString image = file("settings.png");
    ASSERT_EQ(run({"--preview", image, "--settings-preview"}), 0) << errors().toStdString();
    const QImage png(image);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(440, 330));
    // Opaque throughout, on the light window background.
    EXPECT_EQ(png.pixel(2, 2), qRgba(0xF0, 0xF0, 0xF0, 0xFF));
    EXPECT_EQ(qAlpha(png.pixel(439, 329)), 0xFF);
    expectStoresUntouched(std::nullopt);
}

TEST_F(CommandLineTest, PreviewThatCannotBeWrittenFailsLoudly) {
    const QString image = file("missing/pet.png");
    const auto status = run({"--preview", image});
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(errors().contains(image)) << errors().toStdString();
    EXPECT_FALSE(QFile::exists(image));
    expectStoresUntouched(std::nullopt);
}

TEST_F(CommandLineTest, LaunchReportDescribesTheStartAndTheProgramRunsOn) {
    struct Case {
        const char* name;
        std::optional<SalarySettings> store;
        Style style;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {"no configuration",
         std::nullopt,
         std::nullopt,
         {{"hasValidStoredConfig", false},
          {"setupRequired", true},
          {"petConstructed", false},
          {"petVisible", false},
          {"petCreationCount", 0},
          {"settingsVisible", true},
          {"currentStyle", "not-started"}}},
        {"valid configuration",
         workday,
         "fishing",
         {{"hasValidStoredConfig", true},
          {"setupRequired", false},
          {"petConstructed", true},
          {"petVisible", true},
          {"petCreationCount", 1},
          {"settingsVisible", false},
          {"settingsKeyWindow", false},
          {"currentStyle", "fishing"}}},
        {"invalid configuration",
         SalarySettings{800, 600, 600}, // start not before end: stored, but not valid
         std::nullopt,
         {{"hasValidStoredConfig", false},
          {"setupRequired", true},
          {"petConstructed", false},
          {"currentStyle", "not-started"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshHome();
        if (c.store)
            seed(*c.store, c.style);
        const auto before = readAll(home->standardFile());
        const QString report = file("report.json");
        start({"--launch-report", report});
        const auto json = awaitJson(report, 15000);
        ASSERT_TRUE(json && json->is_object()) << errors().toStdString();
        EXPECT_EQ(process->state(), QProcess::Running) << "the program runs on after the report";
        EXPECT_EQ(json->size(), 10u);
        EXPECT_EQ(json->value("version", ""), launchReportVersion());
        EXPECT_EQ(json->value("pid", -1), process->processId());
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(json->at(key), value) << key;
        process->kill();
        process->waitForFinished(5000);
        EXPECT_EQ(readAll(home->standardFile()), before);
        // No tray host runs here: the program says once where its menu is.
        EXPECT_EQ(errors().count(QStringLiteral("没有可用的系统托盘")), 1)
            << errors().toStdString();
    }
}

TEST_F(CommandLineTest, AnIsolatedRunNamedWithoutItsPathStartsOrdinarilyOnAPrivateStore) {
    // The option alone keeps the user's settings out of the run; with no path to write to,
    // the run starts as an ordinary one: the first-use setup over an empty private store,
    // though the user's own store holds a valid configuration.
    for (const char* option : {"--preview", "--ui-self-test"}) {
        SCOPED_TRACE(option);
        freshHome();
        seed(workday);
        const auto before = readAll(home->standardFile());
        const QString report = file("report.json");
        start({"--launch-report", report, option});
        const auto json = awaitJson(report, 15000);
        ASSERT_TRUE(json && json->is_object()) << errors().toStdString();
        EXPECT_EQ(process->state(), QProcess::Running) << errors().toStdString();
        EXPECT_EQ(json->value("hasValidStoredConfig", true), false);
        EXPECT_EQ(json->value("setupRequired", false), true);
        EXPECT_EQ(json->value("settingsVisible", false), true);
        process->kill();
        process->waitForFinished(5000);
        EXPECT_EQ(readAll(home->standardFile()), before);
    }
}

TEST_F(CommandLineTest, LaunchReportThatCannotBeWrittenIsLoggedAndThePetRunsOn) {
    seed(workday);
    start({"--launch-report", file("missing/report.json")});
    QElapsedTimer clock;
    clock.start();
    QString log;
    while (clock.elapsed() < 15000 && !log.contains("Result write failed: ")) {
        process->waitForReadyRead(100);
        log += QString::fromUtf8(process->readAllStandardError());
    }
    EXPECT_EQ(log.count("Result write failed: "), 1) << log.toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);
}

/// A run of the program beside the one under test: its exit status (none when it did not
/// end normally) and what it wrote to standard error.
struct OtherRun {
    std::optional<int> status;
    QString errors;
    QString out;
};

/// Runs the program to its end over the same configuration folder, with the environment
/// changed by `set` (a null value removes the variable) and in `folder` when given.
OtherRun runBeside(const QString& configHome, const QStringList& arguments,
                   const std::vector<std::pair<const char*, const char*>>& set = {},
                   const QString& folder = {}) {
    QProcess other;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    for (const auto& [name, value] : set) {
        if (value)
            env.insert(name, value);
        else
            env.remove(name);
    }
    other.setProcessEnvironment(env);
    if (!folder.isEmpty())
        other.setWorkingDirectory(folder);
    other.start(programPath(), arguments);
    if (!other.waitForFinished(60000)) {
        other.kill();
        other.waitForFinished(5000);
        return {std::nullopt, QString::fromUtf8(other.readAllStandardError()), {}};
    }
    const QString errors = QString::fromUtf8(other.readAllStandardError());
    const QString out = QString::fromUtf8(other.readAllStandardOutput());
    if (other.exitStatus() != QProcess::NormalExit)
        return {std::nullopt, errors, out};
    return {other.exitCode(), errors, out};
}

TEST_F(CommandLineTest, HelpVersionAndAutostartNeedNoDisplayAndAnswerInChinese) {
    const struct {
        QStringList arguments;
        int status;
        std::vector<const char*> out;
        const char* err;
    } cases[] = {
        {{"--version"}, 0, {"furrowkin " FURROWKIN_PROJECT_VERSION "\n"}, ""},
        {{"-V"}, 0, {"furrowkin " FURROWKIN_PROJECT_VERSION "\n"}, ""},
        {{"--help"},
         0,
         {"用法：furrowkin", "--self-test", "--ui-self-test RESULT", "--settings-preview",
          "--preview IMAGE", "--impact", "--fishing-elapsed SECONDS", "--launch-report PATH",
          "--show-settings", "--pet-position X Y", "--help", "--version", "--autostart on|off"},
         ""},
        {{"-h"}, 0, {"用法：furrowkin"}, ""},
        {{"--version=2"}, 2, {}, "furrowkin：--version 不接受值"},
        {{"--autostart=off"}, 0, {"自动启动本来就是关闭的"}, ""},
        {{"--autostart=maybe"}, 2, {}, "furrowkin：--autostart 只接受 on 或 off"},
        {{"--autostart"}, 2, {}, "furrowkin：--autostart 需要一个值"},
        // An unknown argument is named and otherwise ignored.
        {{"--autostart", "off", "--autostrat", "-x"},
         0,
         {"自动启动"},
         "furrowkin：忽略未知参数 --autostrat、-x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const OtherRun result = runBeside(
            home->path(), c.arguments,
            {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", "xcb"}});
        EXPECT_EQ(result.status, c.status) << result.errors.toStdString();
        for (const char* text : c.out)
            EXPECT_TRUE(result.out.contains(QString::fromUtf8(text)))
                << text << " in " << result.out.toStdString();
        if (*c.err) {
            EXPECT_TRUE(result.errors.startsWith(QString::fromUtf8(c.err)))
                << result.errors.toStdString();
        } else {
            EXPECT_EQ(result.errors.toStdString(), "");
        }
    }
}

TEST_F(CommandLineTest, AnUnknownArgumentIsNamedOnceAndTheRunGoesOn) {
    const QString image = file("pet.png");
    const OtherRun result = runBeside(
        home->path(),
        {"--preview", image, "--fishing-elapsed", "-1", "--previwe", "-platform", "offscreen"},
        {{"QT_QPA_PLATFORM", nullptr}});
    EXPECT_EQ(result.status, 0) << result.errors.toStdString();
    EXPECT_EQ(result.errors.count(QStringLiteral("忽略未知参数")), 1)
        << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains(QStringLiteral("furrowkin：忽略未知参数 --previwe\n")))
        << result.errors.toStdString();
    EXPECT_EQ(QImage(image).size(), QSize(260, 250));
}

/// The absolute top-left corner of the pet's window (the mapped 260 × 250 window named
/// "furrowkin"), from the X server.
std::optional<QPoint> petCorner() {
    QProcess tree;
    tree.start("xwininfo", {"-root", "-tree"});
    if (!tree.waitForFinished(10000))
        return std::nullopt;
    const QRegularExpression pet(
        QStringLiteral(R"("furrowkin": \(.*\)\s+260x250[+-]\d+[+-]\d+\s+([+-]\d+)([+-]\d+))"));
    for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split('\n'))
        if (const auto match = pet.match(line); match.hasMatch())
            return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
    return std::nullopt;
}

/// Polls until the condition holds or ten seconds have passed.
bool eventually(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

TEST_F(CommandLineTest, ALaterStartHandsItsRequestsToTheRunningPet) {
    seed(workday);
    // The first start reads its position as the later ones do: "+40" is 40, "1e-400" is 0.
    start({"--launch-report", file("first.json"), "--pet-position", "+40", "1e-400"});
    const auto first = awaitJson(file("first.json"), 15000);
    ASSERT_TRUE(first && first->is_object()) << errors().toStdString();
    EXPECT_TRUE(eventually([] { return petCorner() == QPoint(40, 0); }));
    const qint64 pid = process->processId();
    const char* another = "另一个 furrowkin 正在运行";

    // A relative report path is the later start's: resolved in its folder, written by the
    // running pet, and only then a success.
    ASSERT_TRUE(QDir(home->path()).mkpath("sub/rel"));
    const QString folder = file("sub");
    auto later = runBeside(home->path(), {"--launch-report", "rel/report.json"}, {}, folder);
    EXPECT_EQ(later.status, 0) << later.errors.toStdString();
    const auto report = awaitJson(file("sub/rel/report.json"), 1000);
    ASSERT_TRUE(report && report->is_object()) << "the running pet wrote no report";
    EXPECT_EQ(report->value("pid", -1), pid);
    EXPECT_EQ(report->value("petVisible", false), true);
    EXPECT_EQ(report->value("petCreationCount", -1), 1);

    // A report that cannot be written is a failure of the later start.
    const QString missing = file("missing/report.json");
    later = runBeside(home->path(), {"--launch-report", missing});
    EXPECT_EQ(later.status, 1);
    EXPECT_TRUE(later.errors.contains(another) && later.errors.contains(missing))
        << later.errors.toStdString();
    EXPECT_FALSE(QFile::exists(missing));

    // The pet moves where the later start puts it.
    later = runBeside(home->path(), {"--pet-position", "100", "+200"});
    EXPECT_EQ(later.status, 0) << later.errors.toStdString();
    EXPECT_TRUE(eventually([] { return petCorner() == QPoint(100, 200); }))
        << "the pet is at " << petCorner().value_or(QPoint(-1, -1)).x() << ", "
        << petCorner().value_or(QPoint(-1, -1)).y();

    // Values it cannot use are refused, and the pet stays.
    for (const QStringList& values :
         {QStringList{"--pet-position", "abc", "5"}, QStringList{"--pet-position", "5"}}) {
        later = runBeside(home->path(), values);
        EXPECT_EQ(later.status, 1) << values.join(' ').toStdString();
        EXPECT_TRUE(later.errors.contains(another) && later.errors.contains("--pet-position"))
            << later.errors.toStdString();
    }
    later = runBeside(home->path(), {"--launch-report"});
    EXPECT_EQ(later.status, 1);
    EXPECT_TRUE(later.errors.contains("--launch-report")) << later.errors.toStdString();
    EXPECT_EQ(petCorner(), QPoint(100, 200));

    // A start without a display is not one of this pet's display: it runs on its own,
    // and finds no desktop.
    later = runBeside(home->path(), {"--show-settings", "--launch-report", file("nodisplay.json")},
                      {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    EXPECT_EQ(later.status, 1) << later.errors.toStdString();
    EXPECT_TRUE(later.errors.contains("需要图形桌面")) << later.errors.toStdString();
    EXPECT_FALSE(QFile::exists(file("nodisplay.json")));

    // "--show-settings" presents the settings window; the report after it shows it.
    later = runBeside(home->path(), {"--show-settings", "--launch-report", file("settings.json")});
    EXPECT_EQ(later.status, 0) << later.errors.toStdString();
    const auto settings = awaitJson(file("settings.json"), 1000);
    ASSERT_TRUE(settings && settings->is_object());
    EXPECT_EQ(settings->value("settingsVisible", false), true);
    EXPECT_EQ(settings->value("petCreationCount", -1), 1);
    EXPECT_EQ(process->state(), QProcess::Running);

    // Before the first-use setup has made a pet there is nothing to move.
    process->kill();
    process->waitForFinished(5000);
    freshHome();
    start({"--launch-report", file("setup.json")});
    const auto setup = awaitJson(file("setup.json"), 15000);
    ASSERT_TRUE(setup && setup->is_object()) << errors().toStdString();
    later = runBeside(home->path(), {"--pet-position", "1", "2"});
    EXPECT_EQ(later.status, 1);
    EXPECT_TRUE(later.errors.contains(another) && later.errors.contains("桌宠"))
        << later.errors.toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);
}

TEST_F(CommandLineTest, WithoutADesktopItSaysWhatIsMissingAndEndsWithStatus1) {
    seed(workday);
    using Set = std::vector<std::pair<const char*, const char*>>;
    const Set bare{
        {"QT_QPA_PLATFORM", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"XDG_SESSION_TYPE", nullptr}};
    const struct {
        const char* name;
        Set set;
        const char* missing;
    } cases[] = {
        {"DISPLAY unset", {{"DISPLAY", nullptr}}, "没有设置 DISPLAY"},
        {"no X server at the display", {{"DISPLAY", ":987"}}, "无法连接 DISPLAY=:987"},
        {"a Wayland session without XWayland",
         {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "furrowkin-no-compositor"}},
         "XWayland"},
        {"Wayland chosen, no compositor",
         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "furrowkin-no-compositor"}},
         "无法连接 Wayland 显示服务器"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Set set = bare;
        set.insert(set.end(), c.set.begin(), c.set.end());
        const OtherRun run = runBeside(home->path(), {}, set);
        EXPECT_EQ(run.status, 1) << run.errors.toStdString();
        EXPECT_TRUE(
            run.errors.startsWith(QStringLiteral("furrowkin 需要图形桌面（X11 或 Wayland）：")))
            << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.missing))) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("Reinstalling")) << run.errors.toStdString();
    }

    // What needs no desktop still runs without one.
    const Set none{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}};
    EXPECT_EQ(runBeside(home->path(), {"--self-test"}, none).status, 0);
    EXPECT_EQ(runBeside(home->path(), {"--autostart", "off"}, none).status, 0);
    Set offscreen = none;
    offscreen.emplace_back("QT_QPA_PLATFORM", "offscreen");
    const QString image = file("offscreen.png");
    EXPECT_EQ(runBeside(home->path(), {"--preview", image}, offscreen).status, 0);
    EXPECT_EQ(QImage(image).size(), QSize(260, 250));
}

TEST_F(CommandLineTest, FishingMomentsAreReadAsAFloatingPointTextReaderReadsThem) {
    int runs = 0;
    // The scene below the earnings label (whose amount follows the wall clock).
    const auto scene = [&](const QStringList& moment) {
        const QString image = file(qPrintable(QStringLiteral("preview-%1.png").arg(++runs)));
        EXPECT_EQ(run(QStringList{"--preview", image} + moment), 0) << errors().toStdString();
        return QImage(image).copy(0, 47, 260, 250 - 47);
    };
    const QImage farm = scene({});
    const QImage five = scene({"--fishing-elapsed", "5"});
    ASSERT_FALSE(five.isNull());
    EXPECT_NE(five, farm);
    EXPECT_EQ(scene({"--fishing-elapsed", "+5"}), five);
    const QImage start = scene({"--fishing-elapsed", "0"});
    EXPECT_NE(start, farm);
    EXPECT_EQ(scene({"--fishing-elapsed", "1e-400"}), start);
}
} // namespace
} // namespace furrowkin

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
