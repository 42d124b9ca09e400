#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace furrowkin {

class AppDelegate;

/// The diagnostic runs of the shell: the launch report, the PNG previews and the
/// "--ui-self-test" run, each over the delegate's session (a private suite in the
/// isolated runs), and the one writer of their JSON files.
class DiagnosticRuns final {
public:
    explicit DiagnosticRuns(AppDelegate& app) : m_app(app) {}

    /// Hands the delegate the run its command line asks for, before its launch: the
    /// "--ui-self-test" run or the preview in place of the ordinary start, or the launch
    /// report one second after it ("--launch-report").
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
    /// the pet, the combined result file, cleanup and the end.
    void startUISelfTest(const QString& resultPath);

private:
    AppDelegate& m_app;
};

} // namespace furrowkin
