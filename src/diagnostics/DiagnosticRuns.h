#pragma once

#include "app/IsolatedRun.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace furrowkin {

class AppDelegate;

/// The diagnostic runs of the shell: the launch report, the PNG previews and the
/// "--ui-self-test" run, each over the delegate's session (a private suite in the
/// isolated runs), and the one writer of their JSON files. For the isolated runs it is
/// the delegate's IsolatedRun: it makes their private suite and removes it at their end.
class DiagnosticRuns final : public IsolatedRun {
public:
    /// The prefix of the private suite of an isolated run.
    static constexpr std::string_view testDomainPrefix = "com.plotbench.startup.ui.";

    explicit DiagnosticRuns(AppDelegate& app) : m_app(app) {}

    /// Hands the delegate the run its command line asks for, before its launch: the
    /// "--ui-self-test" run or the preview in place of the ordinary start, or the launch
    /// report one second after it ("--launch-report"). Either of the first two named
    /// without its path still keeps the user's settings out of the run: the run starts
    /// ordinarily on a private store, with the launch report if one was asked for.
    void attach();

    DiagnosticRuns(const DiagnosticRuns&) = delete;
    DiagnosticRuns& operator=(const DiagnosticRuns&) = delete;

    /// Writes the object with sorted keys, pretty-printed, atomically. A failure is
    /// logged once as "Result write failed: <reason>"; the result says whether the file
    /// on disk now holds the object.
    static bool writeJSON(const nlohmann::json& object, const QString& path);
    /// The ten members of the launch report, as they are now.
    nlohmann::json launchReport();
    void writeLaunchReport(const QString& path);
    /// Renders the pet or (with "--settings-preview") the first-use settings window to
    /// a PNG, removes the private store and ends; a preview that could not be written
    /// is reported on standard error and ends the program with status 1.
    void startPreview(const QString& path);
    /// The "--ui-self-test" run: the setup, the startup suite, the settings suite over
    /// the pet, the combined result file, cleanup and the end. A settings preview that
    /// was asked for ("--settings-preview") and could not be written fails the startup
    /// suite, and the run ends with status 1 as a preview run does.
    void startUISelfTest(const QString& resultPath);
    /// Says on standard error that the preview image at `path` could not be written,
    /// and why when the image writer told.
    static void sayPreviewNotWritten(const QString& path);
    /// The interaction checks' check that the settings preview they were asked for was
    /// written: it fails the check when the image could not be written (after that was
    /// said on standard error).
    static constexpr const char* previewCheck = "settingsPreviewWritten";

    /// The name of the private suite, once the isolated run has opened it.
    const std::optional<std::string>& testDomain() const { return m_testDomain; }

    std::shared_ptr<KeyValueStore> openStore() override;
    bool start() override;
    /// Counted during the "--ui-self-test" run; any other run ends the program.
    void setupCancelled() override;

private:
    /// Removes the private suite of an isolated run; nothing in an ordinary run.
    void cleanupTestDomain();

    AppDelegate& m_app;
    std::function<void()> m_run;
    std::optional<std::string> m_testDomain;
    /// The setup cancellations the interaction check counts; none outside it.
    std::shared_ptr<std::int64_t> m_setupCancellations;
};

} // namespace furrowkin
