/*
 * Picks from the command line the diagnostic run that replaces the ordinary start, and carries it
 * out over the delegate. attach() only stores a closure in m_run, which start() calls later, so
 * attach() has to come first. openStore() keeps the private suite's name in m_testDomain, and
 * cleanupTestDomain() needs that name when a run ends. The self test continues through nested
 * callbacks: the startup check, then the settings check, then one combined JSON file.
 */
#include "diagnostics/DiagnosticRuns.h"

#include "app/AppDelegate.h"
#include "app/PetWindow.h"
#include "diagnostics/KeyDriver.h"
#include "diagnostics/SalaryRefreshCheck.h"
#include "diagnostics/SettingsInteractionCheck.h"
#include "diagnostics/StartupInteractionCheck.h"
#include "platform/core/Fatal.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Uuid.h"
#include "platform/posix/AtomicFile.h"
#include "platform/qt/ImageFile.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QFile>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace furrowkin {

// dump() throws on a string that is not valid UTF-8; the path is then never touched, so a file
// from an earlier run stays as it was.
bool DiagnosticRuns::writeJSON(const nlohmann::json& object, const QString& path) {
    std::string text;
    try {
        // nlohmann's object type is an ordered map: keys come out sorted at every level.
        text = object.dump(2);
        text.push_back('\n');
    } catch (const nlohmann::json::exception& error) {
        qWarning("Result write failed: %s", error.what());
        return false;
    }
    const auto written = AtomicFile::write(QFile::encodeName(path).toStdString(), text);
    if (!written)
        qWarning("Result write failed: %s", written.error().c_str());
    return written.has_value();
}

// The first option that has a path wins, in the order self test, preview, launch report. With
// "--preview" lacking its path and "--launch-report r.json", the run is isolated, m_run stays
// empty and the report is still scheduled.
void DiagnosticRuns::attach() {
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    const Options& options = m_app.options();
    // Either option alone makes the run isolated; only its path gives it a start of its own.
    if (options.has("--ui-self-test") || options.has("--preview"))
        m_app.setIsolatedRun(this);
    if (const auto result = options.value("--ui-self-test")) {
        m_run = [this, path = text(*result)] { startUISelfTest(path); };
    } else if (const auto image = options.value("--preview")) {
        m_run = [this, path = text(*image)] { startPreview(path); };
    } else if (const auto report = options.value("--launch-report")) {
        m_app.setAfterStart([this, path = text(*report)] { writeLaunchReport(path); });
    }
}

std::shared_ptr<KeyValueStore> DiagnosticRuns::openStore() {
    // A fresh name each run: an isolated run never meets an earlier one's data.
    m_testDomain = std::string(testDomainPrefix) + randomUuidText();
    return m_app.stores().suite(*m_testDomain);
}

// False means no run was stored; calling the empty m_run would throw std::bad_function_call.
bool DiagnosticRuns::start() {
    if (!m_run)
        return false;
    m_run();
    return true;
}

// The counter exists only once startUISelfTest() has made it, so its presence tells a self test
// from other isolated runs.
void DiagnosticRuns::setupCancelled() {
    if (m_setupCancellations)
        ++*m_setupCancellations;
    else
        m_app.quit();
}

void DiagnosticRuns::cleanupTestDomain() {
    if (m_testDomain)
        m_app.stores().remove(*m_testDomain);
}

// Needs a session whose defaults() is not null, since the store is dereferenced; a missing pet or
// window is reported as false or "not-started".
nlohmann::json DiagnosticRuns::launchReport() {
    QWidget* settingsWindow = m_app.salaryController().window();
    const FarmerView* pet = m_app.petView();
    const PetWindow* window = m_app.window();
    nlohmann::json report = nlohmann::json::object();
    report["version"] = std::string(AppDelegate::version);
    report["pid"] = static_cast<std::int32_t>(::getpid());
    // Read afresh from the store, whereas setupRequired looks at the settings the session holds,
    // so the two are separate findings.
    report["hasValidStoredConfig"] =
        SalarySettings::loadValid(*m_app.session().defaults()).has_value();
    report["setupRequired"] = !m_app.session().settings().has_value();
    report["petConstructed"] = pet != nullptr;
    report["petVisible"] = window != nullptr && window->isVisible();
    report["petCreationCount"] = m_app.petCreationCount();
    report["settingsVisible"] = settingsWindow != nullptr && settingsWindow->isVisible();
    report["settingsKeyWindow"] =
        settingsWindow != nullptr && KeyDriver::isKeyWindow(settingsWindow);
    report["currentStyle"] = pet ? pet->selectedStyle() : std::string("not-started");
    return report;
}

void DiagnosticRuns::writeLaunchReport(const QString& path) {
    writeJSON(launchReport(), path);
}

void DiagnosticRuns::sayPreviewNotWritten(const QString& path) {
    const std::string& reason = lastImageFileFailure();
    if (reason.empty())
        std::fprintf(stderr, "furrowkin：预览图片无法写入 %s\n", qPrintable(path));
    else
        std::fprintf(stderr, "furrowkin：预览图片无法写入 %s（%s）\n", qPrintable(path),
                     reason.c_str());
    std::fflush(stderr);
}

void DiagnosticRuns::startPreview(const QString& path) {
    bool written = false;
    if (m_app.options().has("--settings-preview")) {
        written = m_app.salaryController().exportPreview(path);
    } else {
        // The built-in default settings let the pet be drawn without any setup. If no pet results,
        // `written` stays false and the run ends with status 1.
        m_app.createPet(SalarySettings::default_);
        if (FarmerView* pet = m_app.petView())
            written = pet->exportPreview(path);
    }
    if (!written)
        sayPreviewNotWritten(path);
    cleanupTestDomain();
    m_app.terminate(written ? 0 : 1);
}

void DiagnosticRuns::startUISelfTest(const QString& resultPath) {
    std::optional<QString> preview;
    if (const auto value = m_app.options().value("--settings-preview"))
        preview = QString::fromStdString(*value);
    m_app.bootSession();
    // The callbacks may run after the delegate is gone; the QPointer is null by then, and they
    // return before using it. They also hold the path by value, because the reference parameter
    // does not outlive this call.
    QPointer<AppDelegate> weak(&m_app);
    // The counter stays after the run: later cancellations are counted, not quit on.
    m_setupCancellations = std::make_shared<std::int64_t>(0);
    StartupInteractionCheck::start(
        m_app, m_setupCancellations, preview, [this, weak, resultPath](nlohmann::json startup) {
            if (!weak)
                return;
            AppDelegate& app = *weak;
            const auto startupStatus = startup.find("status");
            const bool passed = startupStatus != startup.end() && *startupStatus == "PASS";
            // A PASS without a pet also ends here, as the settings check needs one.
            if (!passed || !app.petView()) {
                // A result that could not be written is not a finished run: the caller
                // would otherwise read an old file or none as this run's outcome.
                const bool written = writeJSON(startup, resultPath);
                // The settings preview asked for is not there: the run did not do all it
                // was asked, whatever the result file says.
                const auto image = startup.find(previewCheck);
                // A missing or non-boolean entry does not count as lost. A written result with
                // "settingsPreviewWritten" false ends with 1; without that entry it ends with 0,
                // even if the status is "FAIL".
                const bool previewLost =
                    image != startup.end() && image->is_boolean() && !image->get<bool>();
                cleanupTestDomain();
                app.terminate(written && !previewLost ? 0 : 1);
                return;
            }
            SalaryRefreshCheck::run(*app.petView());
            const Instant fixed = StartupInteractionCheck::fixedInstant();
            // Every later query gets the same instant, so the salary does not move with the clock
            // during the settings check.
            app.petView()->setSalaryDateProvider([fixed] { return fixed; });
            SettingsInteractionCheck::start(
                *app.petView(), std::nullopt,
                [this, weak, resultPath, startup = std::move(startup)](nlohmann::json editing) {
                    nlohmann::json combined = nlohmann::json::object();
                    const auto status = editing.find("status");
                    // Startup has already passed here, so the editing status alone decides the
                    // combined one; a missing or non-string status becomes "FAIL".
                    combined["status"] = status != editing.end() && status->is_string()
                                             ? status->get<std::string>()
                                             : std::string("FAIL");
                    combined["startup"] = startup;
                    // Moved only after `status`, an iterator into `editing`, has been read.
                    combined["editing"] = std::move(editing);
                    // writeJSON() is static and uses no delegate, so the result is saved even when
                    // the delegate is already gone.
                    const bool written = writeJSON(combined, resultPath);
                    if (!weak)
                        return;
                    cleanupTestDomain();
                    // The exit status tells only whether the file was written: a combined "FAIL"
                    // that was saved still ends with 0.
                    weak->terminate(written ? 0 : 1);
                });
        });
}

} // namespace furrowkin
