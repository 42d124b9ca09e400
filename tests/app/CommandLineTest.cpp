// Runs the real furrowkin program as a maintainer would, each time over a private
// configuration folder, and reads what it leaves behind.
#include "model/SalarySettings.h"
#include "platform/KeyValueStore.h"
#include "support/ConfigHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {
namespace {

using testing::ConfigHome;
using testing::readAll;

QString programPath() {
    return qEnvironmentVariable("FURROWKIN_PROGRAM");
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
    ASSERT_EQ(run({"--ui-self-test", result, "--launch-report", report}, 90000), 0)
        << errors().toStdString();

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
    EXPECT_EQ(startup.value("savedLabel", ""), "已赚 0.00 rmb");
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
        EXPECT_EQ(json->value("version", ""), "1.3 build 8");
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

TEST_F(CommandLineTest, HelpAndVersionNeedNoDisplay) {
    const struct {
        const char* option;
        std::vector<const char*> expected;
    } cases[] = {
        {"--version", {"furrowkin 1.3 build 8\n"}},
        {"--help",
         {"--self-test", "--ui-self-test RESULT", "--settings-preview", "--preview IMAGE",
          "--impact", "--fishing-elapsed SECONDS", "--launch-report PATH", "--show-settings",
          "--pet-position X Y", "--help", "--version"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        process = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        process->setProcessEnvironment(env);
        process->start(programPath(), {c.option});
        ASSERT_TRUE(process->waitForFinished(10000));
        EXPECT_EQ(process->exitCode(), 0);
        const QString out = QString::fromUtf8(process->readAllStandardOutput());
        for (const char* text : c.expected)
            EXPECT_TRUE(out.contains(QString::fromUtf8(text)))
                << text << " in " << out.toStdString();
    }
}

} // namespace
} // namespace furrowkin

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
