/*
 * Plays a user's session with the settings window: cancelling, invalid input, a valid save,
 * reopening and closing. A list of stages is walked from the event loop with a pause between them;
 * most stages first judge what the one before caused and then type or press something for the
 * next. The controller under test loads from and saves to a member variable, and a save counter
 * shows whether a save got through. A failed check throws, which ends the run, and both outcomes
 * meet in one place that hides the window, reports and schedules the deletion.
 */
#include "diagnostics/SettingsInteractionCheck.h"

#include "diagnostics/DiagnosticRuns.h"
#include "diagnostics/KeyDriver.h"
#include "settings/SalaryWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <array>
#include <utility>

namespace furrowkin {

namespace {

// The times are minutes after midnight: 540 is 09:00 (9 * 60) and 1020 is 17:00. They have to
// match what stageStrictTimes types.
const SalarySettings typedSettings{800, 540, 1020};

} // namespace

void SettingsInteractionCheck::start(SalaryLabelTarget& view, std::optional<QString> preview,
                                     std::function<void(nlohmann::json)> completion,
                                     std::chrono::milliseconds stageSpacing) {
    // The run has no parent and no owner; finish() schedules its deletion.
    auto* run =
        new SettingsInteractionCheck(view, stageSpacing, std::move(preview), std::move(completion));
    // The first stage runs from the event loop, so the caller returns before any check.
    QTimer::singleShot(0, run, [run] { run->runStage(0); });
}

SettingsInteractionCheck::SettingsInteractionCheck(SalaryLabelTarget& view,
                                                   std::chrono::milliseconds stageSpacing,
                                                   std::optional<QString> preview,
                                                   std::function<void(nlohmann::json)> completion)
    : m_view(view), m_stageSpacing(stageSpacing), m_preview(std::move(preview)),
      m_completion(std::move(completion)), m_saved(SalarySettings::default_) {
    m_result["isolation"] = "memory only; no user salary preference writes";
    // The controller reads its settings from m_saved and stores them there, so a stage can compare
    // m_saved directly. The counter tells a blocked save, which leaves it at 0, from an accepted
    // one.
    m_controller = std::make_unique<SalaryWindowController>(
        [this] { return std::optional<SalarySettings>(m_saved); },
        [this](const SalarySettings& settings) -> SaveResult {
            m_saved = settings;
            ++m_saveCount;
            m_view.applySalarySettings(settings);
            return {};
        },
        [] {});
    m_window = m_controller->window();
}

SettingsInteractionCheck::~SettingsInteractionCheck() = default;

void SettingsInteractionCheck::runStage(std::size_t index) {
    // An index one past the last stage means that all of them passed.
    if (index == stages().size()) {
        finish(std::nullopt);
        return;
    }
    try {
        (this->*stages()[index])();
    } catch (const Failure& failure) {
        finish(failure);
        return;
    }
    // The next stage is scheduled only after this one has returned, so stages cannot overlap. The
    // timer is bound to this object and falls away when the object is deleted.
    QTimer::singleShot(m_stageSpacing, this, [this, index] { runStage(index + 1); });
}

void SettingsInteractionCheck::finish(const std::optional<Failure>& failure) {
    // Keeps the completion from being called twice.
    if (m_finished)
        return;
    m_finished = true;
    m_controller->dismiss();
    m_result["saveCallbackCount"] = m_saveCount;
    if (failure) {
        m_result["status"] = "FAIL";
        m_result["error"] = failure->description;
    } else {
        m_result["status"] = "PASS";
    }
    // The completion is moved out and deletion is only scheduled, so the object and m_result are
    // still alive while the completion runs.
    auto completion = std::move(m_completion);
    deleteLater();
    if (completion)
        completion(m_result);
}

void SettingsInteractionCheck::check(bool outcome, const char* name) {
    // Recorded before the throw, so the report also holds the failed check, as false. A name used
    // again overwrites its earlier value.
    m_result[name] = outcome;
    if (!outcome)
        throw Failure{1, name};
}

void SettingsInteractionCheck::type(QLineEdit* field, const char* text) {
    const auto typed = KeyDriver::typeText(field, QString::fromUtf8(text));
    // The flags are judged in the order typeText sets them, so the error names the first step that
    // failed and not one that was never reached.
    check(typed.keyBeforeEditing, "keyBeforeEditing");
    if (!typed.hasEditor)
        throw Failure{2, "No native field editor"};
    check(typed.nativeTextEditing, "nativeTextEditing");
}

void SettingsInteractionCheck::pressReturn() {
    KeyDriver::sendReturn(m_window);
}
void SettingsInteractionCheck::pressEscape() {
    KeyDriver::sendEscape(m_window);
}

bool SettingsInteractionCheck::windowVisible() const {
    // The guarded pointer is null once the window is destroyed, which counts as not visible.
    return m_window && m_window->isVisible();
}

bool SettingsInteractionCheck::accessory() const {
    return ApplicationState::instance().activationPolicy() == ApplicationState::Policy::accessory;
}

bool SettingsInteractionCheck::errorShown() const {
    return !m_controller->errorLabel()->text().isEmpty();
}

void SettingsInteractionCheck::stagePresent() {
    m_controller->present();
}

void SettingsInteractionCheck::stageFirstEdit() {
    check(ApplicationState::isActive() && KeyDriver::isKeyWindow(m_window), "activeAndKeyWindow");
    QWidget* focus = QApplication::focusWidget();
    // The cast gives null for a null focus widget as well, so focus->window() is reached only with
    // a real line edit.
    check(qobject_cast<QLineEdit*>(focus) && focus->window() == m_window,
          "firstResponderNSTextView");
    m_result["bundleIdentifier"] = "com.plotbench.furrowkin";
    m_result["pid"] = QApplication::applicationPid();
    if (m_preview) {
        const bool written = m_controller->cachePreview(*m_preview);
        // The message has to come before the check, because a failed check throws.
        if (!written)
            DiagnosticRuns::sayPreviewNotWritten(*m_preview);
        check(written, DiagnosticRuns::previewCheck);
    }
    type(m_controller->wage(), "800");
    m_result["typedWage"] = m_controller->wage()->text().toStdString();
    // The typed 800 is now an unsaved draft. Escape must drop it, which the next two stages
    // verify.
    pressEscape();
}

void SettingsInteractionCheck::stageAfterEscape() {
    // The typed draft must have left no trace: the settings are still the defaults, no save was
    // counted and the window is hidden.
    check(m_saved == SalarySettings::default_ && m_saveCount == 0 && !windowVisible(),
          "escapeCancelsWithoutSaving");
    check(accessory(), "cancelRestoresAccessory");
    m_controller->present();
}

void SettingsInteractionCheck::stageReopen() {
    const QString title = SalaryWindowController::windowTitle();
    // The same window must come back with the default wage of 350.00, not the abandoned 800.
    check(m_window && m_controller->window() == m_window &&
              m_controller->wage()->text() == QStringLiteral("350.00"),
          "reuseAndCancelDraftReset");
    // Presenting an already open window must not make a second one, so the visible top-level
    // windows with its title are counted and must come to exactly one.
    m_controller->present();
    int titled = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title)
            ++titled;
    check(m_controller->window() == m_window && titled == 1, "singleWindowRepeatedClick");
    type(m_controller->wage(), "NaN");
    pressReturn();
}

void SettingsInteractionCheck::stageInvalidWage() {
    // A blocked save leaves the window open with an error, unlike a cancel, which hides it.
    check(m_saved == SalarySettings::default_ && m_saveCount == 0 && windowVisible() &&
              errorShown(),
          "invalidWageBlocked");
    // The wage is made valid first, so that only the equal times can stop the next save.
    type(m_controller->wage(), "800");
    type(m_controller->start(), "10:00");
    type(m_controller->end(), "10:00");
    pressReturn();
}

void SettingsInteractionCheck::stageEqualTimes() {
    check(m_saveCount == 0 && errorShown(), "equalTimesBlocked");
    // Both times are well formed, but the end lies before the start: a shift past midnight has to
    // be refused.
    type(m_controller->start(), "22:00");
    type(m_controller->end(), "06:00");
    pressReturn();
}

void SettingsInteractionCheck::stageReverseTimes() {
    check(m_saveCount == 0 && errorShown(), "reverseTimesBlocked");
    // The order is right this time; only the missing leading zero of the hour can block the save.
    type(m_controller->start(), "9:00");
    type(m_controller->end(), "17:00");
    pressReturn();
}

void SettingsInteractionCheck::stageStrictTimes() {
    check(m_saveCount == 0 && errorShown(), "strictHHmmBlocked");
    type(m_controller->start(), "09:00");
    type(m_controller->end(), "17:00");
    pressReturn();
    // Read in the same call as the key press, without returning to the event loop, so the save
    // must have updated the label synchronously.
    const std::string label = m_view.displayedSalaryLabel();
    check(label == m_saved.label(m_view.salaryNow()), "saveImmediatelyUpdatesLabel");
    m_result["savedLabel"] = label;
}

void SettingsInteractionCheck::stageAfterSave() {
    // Exactly one save across all attempts shows that none of the blocked ones slipped through.
    check(m_saveCount == 1 && m_saved == typedSettings && !windowVisible(), "enterSaveCallback");
    check(accessory(), "saveRestoresAccessory");
    m_controller->present();
}

void SettingsInteractionCheck::stageReopenAndClose() {
    // The fields must show the saved values in their normal form, so the typed 800 comes back as
    // 800.00.
    check(KeyDriver::isKeyWindow(m_window) &&
              m_controller->wage()->text() == QStringLiteral("800.00") &&
              m_controller->start()->text() == QStringLiteral("09:00") &&
              m_controller->end()->text() == QStringLiteral("17:00"),
          "reopenLatestWithKeyFocus");
    // Closing must neither save again nor leave the activation policy changed; both are checked at
    // once.
    m_window->close();
    check(m_saveCount == 1 && accessory(), "closeWithoutExtraSave");
    m_result["saveCallbackCount"] = m_saveCount;
}

const std::array<SettingsInteractionCheck::Stage, 10>& SettingsInteractionCheck::stages() {
    // The order matters, because a stage relies on the window and the fields as the one before
    // left them. A new stage also needs the array size raised, here and in the header; an entry
    // left out would be a null member pointer.
    static const std::array<Stage, 10> list = {
        &SettingsInteractionCheck::stagePresent,
        &SettingsInteractionCheck::stageFirstEdit,
        &SettingsInteractionCheck::stageAfterEscape,
        &SettingsInteractionCheck::stageReopen,
        &SettingsInteractionCheck::stageInvalidWage,
        &SettingsInteractionCheck::stageEqualTimes,
        &SettingsInteractionCheck::stageReverseTimes,
        &SettingsInteractionCheck::stageStrictTimes,
        &SettingsInteractionCheck::stageAfterSave,
        &SettingsInteractionCheck::stageReopenAndClose,
    };
    return list;
}

} // namespace furrowkin
