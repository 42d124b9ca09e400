#pragma once

#include "model/SalaryLabelTarget.h"
#include "model/SalarySettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class QLineEdit;
class QWidget;

namespace furrowkin {

class SalaryWindowController;

/// One run of the settings window's interaction check: a controller of its own
/// that saves into memory, driven stage by stage from the event loop, 0.5 s apart, with
/// focus changes, typed keys, Return, Escape and a close. The run owns itself and is
/// deleted once its completion has been called.
class SettingsInteractionCheck final : public QObject {
    Q_OBJECT
public:
    /// Drives a controller of its own through the settings window's whole life the way a
    /// user would, saving into memory only (never into the user's store) and giving the
    /// saved settings to `view`. `completion` receives the result object exactly once,
    /// after the window has been hidden and the activation policy restored. The run
    /// relies on the event loop; `view` must outlive it. `stageSpacing` is the time
    /// between two stages (the window manager's time to act on what a stage did).
    static void start(SalaryLabelTarget& view, std::optional<QString> preview,
                      std::function<void(nlohmann::json)> completion,
                      std::chrono::milliseconds stageSpacing = defaultStageSpacing);
    /// The spacing of the program's run.
    static constexpr std::chrono::milliseconds defaultStageSpacing{500};
    ~SettingsInteractionCheck() override;

private:
    /// A failed check or step; ends the run with `description` as its error.
    struct Failure {
        int code;
        std::string description;
    };

    using Stage = void (SettingsInteractionCheck::*)();
    /// The stages in order; the PASS report follows the last one after the same spacing.
    static const std::array<Stage, 10>& stages();

    SettingsInteractionCheck(SalaryLabelTarget& view, std::chrono::milliseconds stageSpacing,
                             std::optional<QString> preview,
                             std::function<void(nlohmann::json)> completion);

    void runStage(std::size_t index);
    void finish(const std::optional<Failure>& failure);

    void check(bool outcome, const char* name);
    void type(QLineEdit* field, const char* text);
    void pressReturn();
    void pressEscape();
    bool windowVisible() const;
    bool accessory() const;
    bool errorShown() const;

    void stagePresent();
    void stageFirstEdit();
    void stageAfterEscape();
    void stageReopen();
    void stageInvalidWage();
    void stageEqualTimes();
    void stageReverseTimes();
    void stageStrictTimes();
    void stageAfterSave();
    void stageReopenAndClose();

    SalaryLabelTarget& m_view;
    std::chrono::milliseconds m_stageSpacing;
    std::optional<QString> m_preview;
    std::function<void(nlohmann::json)> m_completion;
    SalarySettings m_saved;
    int m_saveCount = 0;
    nlohmann::json m_result = nlohmann::json::object();
    bool m_finished = false;
    std::unique_ptr<SalaryWindowController> m_controller;
    QPointer<QWidget> m_window;
};

} // namespace furrowkin
