/*
 * Drives the real application delegate through a first start and later use, and judges menu,
 * settings window, pet, timers and stored settings on the way. A child object of the delegate
 * steps through numbered stages with single-shot timers, and before each one brings an open
 * settings window forward. Most stages check what the previous one set off and end by setting off
 * the next change, so their order cannot be altered freely. What must last between stages is the
 * remembered pet and a cancellation counter shared with the caller. A failed check throws, and its
 * name becomes the error in the result.
 */
#include "diagnostics/StartupInteractionCheck.h"

#include "app/AppDelegate.h"
#include "app/PetWindow.h"
#include "diagnostics/DiagnosticRuns.h"
#include "diagnostics/KeyDriver.h"
#include "model/SceneStyle.h"
#include "platform/Desktop.h"
#include "platform/core/Fatal.h"
#include "platform/core/Iso8601.h"
#include "platform/qt/ApplicationState.h"
#include "platform/qt/WindowLevel.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace furrowkin {
namespace {

/// Polls a condition while the event loop runs, for at most `timeoutMs`: for facts the
/// window server settles on its own time (stacking order under a window manager).
bool eventuallyTrue(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Tested before the time limit, so the condition gets at least one try, and one more after
        // the last wait.
        if (condition())
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        // Pending events have to be handled between the tries, as sleeping alone would keep the
        // windows from reacting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

/// A failed check or step: its description goes into "error".
struct StageFailure {
    std::string description;
};

// A wage of 800 from minute 540 (09:00) to minute 1020 (17:00), the same values the stages type as
// text.
const SalarySettings fixedConfiguration{800, 540, 1020};

/// How long a window manager may take to settle the stacking order, generously: a
/// loaded machine delays it, a wrong order never settles.
constexpr int settleTimeoutMs = 10000;

/// The run's state from the start to the completion. It is a child of the delegate,
/// so a delegate that goes away takes the pending stages with it.
class StartupCheck final : public QObject {
public:
    // The delegate becomes the QObject parent and is also held by a guarded pointer. The
    // cancellation counter is shared, and this class only reads it.
    StartupCheck(AppDelegate& app, std::shared_ptr<std::int64_t> cancellations,
                 std::optional<QString> preview, std::function<void(nlohmann::json)> completion)
        : QObject(&app), m_app(&app), m_preview(std::move(preview)),
          m_completion(std::move(completion)), m_cancellations(std::move(cancellations)) {
        m_result["isolation"] = "unique test suite; no standard salary writes";
        m_result["pid"] = static_cast<std::int32_t>(::getpid());
        m_result["bundleIdentifier"] = QGuiApplication::desktopFileName().toStdString();
        require(app.hasSalaryController(), "the settings window exists");
        require(m_cancellations != nullptr, "the setup cancellations are counted");
    }

    void start() {
        QTimer::singleShot(500, this, [this] { runStage(0); });
    }

private:
    // Must equal the number of cases in stage(); the index after the last one reports the pass.
    static constexpr int stageCount = 10;

    AppDelegate& app() const {
        // The guarded pointer turns null if the delegate is destroyed, and this stops the run from
        // using it.
        require(m_app != nullptr, "the application delegate exists");
        return *m_app;
    }
    SalaryWindowController& controller() const { return app().salaryController(); }
    QWidget* settingsWindow() const {
        QWidget* window = controller().window();
        require(window != nullptr, "the settings window exists");
        return window;
    }

    void runStage(int index) {
        // Only an open window is presented again; a hidden one stays hidden, since several stages
        // check just that. The 200 ms that follow give the window system time to act before the
        // stage judges.
        if (settingsWindow()->isVisible())
            controller().present();
        QTimer::singleShot(200, this, [this, index] {
            if (index == stageCount) {
                m_result["status"] = "PASS";
                finish();
                return;
            }
            try {
                // Only the stage itself is guarded, since its checks are what throws. On a failure
                // the window is dismissed before the report; after a pass the last stage has
                // already closed it.
                stage(index);
            } catch (const StageFailure& failure) {
                controller().dismiss();
                m_result["status"] = "FAIL";
                m_result["error"] = failure.description;
                finish();
                return;
            }
            // Scheduled after the stage has returned, so a stage that waits for a long time delays
            // the next one instead of overlapping it. With the 200 ms above, stages lie at least
            // 700 ms apart.
            QTimer::singleShot(500, this, [this, index] { runStage(index + 1); });
        });
    }

    void finish() {
        // The completion and a copy of the result are local by now, so the call does not depend on
        // this object's members.
        auto completion = std::move(m_completion);
        m_completion = nullptr;
        nlohmann::json result = m_result;
        deleteLater();
        if (completion)
            completion(std::move(result));
    }

    // --- the suite's own operations -------------------------------------------------

    void check(bool outcome, const std::string& name) {
        // Recorded before the throw, so a failed check also appears in the report, as false.
        m_result[name] = outcome;
        if (!outcome)
            throw StageFailure{name};
    }

    bool noPet() const {
        // The creation count is part of the test because it would also reveal a pet that was made
        // and removed again.
        return app().petView() == nullptr && app().window() == nullptr &&
               app().petCreationCount() == 0;
    }
    std::optional<SalarySettings> storedValid() const {
        // Loads from the session's store instead of its memory, so it shows what was really
        // persisted.
        return SalarySettings::loadValid(*app().session().defaults());
    }
    bool nothingValidStored() const { return !storedValid().has_value(); }
    // Without a pet there is nothing to tick, so the count is 0.
    int timers() const { return app().petView() ? app().petView()->activeTimerCount() : 0; }
    bool settingsKey() const { return KeyDriver::isKeyWindow(settingsWindow()); }
    bool petVisible() const { return app().window() && app().window()->isVisible(); }
    std::string label() const {
        return app().petView() ? app().petView()->displayedSalaryLabel() : std::string();
    }
    bool storedStyleIs(SceneStyle style) const {
        return sceneStyle::load(*app().session().defaults()) == style;
    }
    bool policyIsAccessory() const {
        return ApplicationState::instance().activationPolicy() ==
               ApplicationState::Policy::accessory;
    }
    bool errorShown() const { return !controller().errorLabel()->text().isEmpty(); }

    void type(QLineEdit* field, const QString& text) {
        const auto typed = KeyDriver::typeText(field, text);
        // Judged in the order typeText sets the flags, so the error names the first step that
        // failed.
        check(typed.keyBeforeEditing, "keyBeforeEditing");
        if (!typed.hasEditor)
            throw StageFailure{"Missing native field editor"};
        check(typed.nativeTextEditing, "nativeTextEditing");
    }
    void pressEscape() { KeyDriver::sendEscape(settingsWindow()); }
    void pressReturn() { KeyDriver::sendReturn(settingsWindow()); }
    void performClose() { settingsWindow()->close(); }

    bool fieldsRead(const char* wage, const char* start, const char* end) const {
        return controller().wage()->text() == QString::fromUtf8(wage) &&
               controller().start()->text() == QString::fromUtf8(start) &&
               controller().end()->text() == QString::fromUtf8(end);
    }

    int visibleSettingsWindows() const {
        int count = 0;
        // Windows are recognised by their title, so a second settings window would be counted even
        // if the controller did not know it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() &&
                widget->windowTitle() == SalaryWindowController::windowTitle())
                ++count;
        return count;
    }

    // --- the stages ----------------------------------------------------------------------

    void stage(int index) {
        // Looked up anew in each stage; only the pet is remembered from one stage to another.
        AppDelegate& a = app();
        SalaryWindowController& c = controller();
        QWidget* settings = settingsWindow();
        switch (index) {
        case 0: {
            // The starting point: no pet, no settings in the session and nothing valid in the
            // store. The later first-save checks mean something only if this holds.
            check(noPet() && !a.session().settings() && nothingValidStored(), "freshNoPetOrTimers");
            auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            check(ApplicationState::isActive() && settingsKey() && focused &&
                      focused->window() == settings,
                  "activeAndKeyWindow");
            const std::vector<std::string> fields{c.wage()->text().toStdString(),
                                                  c.start()->text().toStdString(),
                                                  c.end()->text().toStdString()};
            // Put into the result before the check, so a failed report shows what the fields held.
            m_result["firstDraftFields"] = fields;
            check(std::ranges::all_of(fields, [](const std::string& f) { return f.empty(); }),
                  "firstDraftAllBlank");
            check(c.cancelButton()->text() == QStringLiteral("退出") &&
                      c.heading()->text().contains(QStringLiteral("首次使用")),
                  "mandatorySetupCopy");
            // Before the first setup there is no pet to pin or restyle, so all of these menu items
            // must be disabled.
            check(!a.pinItem()->isEnabled() &&
                      std::ranges::none_of(a.styleItems(),
                                           [](QAction* item) { return item->isEnabled(); }),
                  "unconfiguredMenuDisabled");
            if (m_preview) {
                const bool written = c.cachePreview(*m_preview);
                if (!written)
                    DiagnosticRuns::sayPreviewNotWritten(*m_preview);
                check(written, DiagnosticRuns::previewCheck);
            }
            // Cancels the first setup; the next stage looks at the effect.
            pressEscape();
            break;
        }
        case 1:
            // Escape must have counted as one setup cancellation and left neither a pet nor stored
            // settings.
            check(*m_cancellations == 1 && noPet() && nothingValidStored() &&
                      !settings->isVisible(),
                  "freshEscapeExitCallbackNoDataNoPet");
            // With no settings yet, toggling has to bring back the setup window instead of showing
            // a pet.
            a.toggle();
            break;
        case 2:
            check(settingsKey() && QApplication::activeWindow() == settings &&
                      visibleSettingsWindows() == 1 && noPet(),
                  "unconfiguredToggleReopensSingleSetup");
            // All three fields are still blank. The key events are delivered synchronously, so the
            // error can be checked on the next line.
            pressReturn();
            check(noPet() && errorShown(), "emptyRequiredSaveBlocked");
            // The times are valid here, so only the wage can be the reason for the refusal.
            type(c.wage(), QStringLiteral("NaN"));
            type(c.start(), QStringLiteral("09:00"));
            type(c.end(), QStringLiteral("17:00"));
            pressReturn();
            check(noPet() && errorShown(), "invalidSaveDoesNotOpenGate");
            type(c.wage(), QStringLiteral("800"));
            // The start still reads 09:00 from above, so this makes both times equal while the
            // wage is valid.
            type(c.end(), QStringLiteral("09:00"));
            pressReturn();
            check(noPet() && errorShown(), "equalTimesGateBlocked");
            performClose();
            break;
        case 3:
            // One cancellation came from Escape and one from closing the window, which makes 2.
            check(*m_cancellations == 2 && noPet() && nothingValidStored(),
                  "freshCloseExitCallbackNoDataNoPet");
            a.showSalarySettings();
            break;
        case 4: {
            // The values typed before the close were never saved, so the fields must be blank
            // again.
            check(fieldsRead("", "", ""), "freshReopenBlank");
            type(c.wage(), QStringLiteral("800"));
            type(c.start(), QStringLiteral("09:00"));
            type(c.end(), QStringLiteral("17:00"));
            pressReturn();
            // The session's memory and the store are compared separately, since a save could reach
            // one and miss the other.
            check(a.session().settings() == fixedConfiguration &&
                      storedValid() == fixedConfiguration,
                  "firstSavePersistedValidPayload");
            // Held by a guarded pointer, which turns null if the pet is destroyed. A replacement
            // pet would then fail the later comparisons.
            m_rememberedPet = a.petView();
            check(a.petView() != nullptr && petVisible() && a.petCreationCount() == 1,
                  "firstSaveCreatesOnePet");
            // The expected label is computed for the moment of the view's own last refresh, not
            // for the current time, so a passing second cannot make the two differ.
            const auto refreshed = a.petView()->lastSalaryRefreshDate();
            check(refreshed && label() == fixedConfiguration.label(*refreshed),
                  "realDateLabelImmediate");
            m_result["savedLabel"] = label();
            // Two extra starts must change nothing: the pet stays the same and the count stays at
            // 1.
            a.startConfiguredPet();
            a.startConfiguredPet();
            check(a.petView() == m_rememberedPet && a.petCreationCount() == 1,
                  "repeatedStartNoDuplicatePetOrTimers");
            break;
        }
        case 5: {
            check(!settings->isVisible() && policyIsAccessory(),
                  "firstSaveDismissRestoresAccessory");
            // Stands for a later start with settings already stored: the pet must appear and the
            // setup window must stay hidden.
            a.reloadTestSession();
            check(a.session().settings() == fixedConfiguration && a.petView() != nullptr &&
                      petVisible() && !settings->isVisible(),
                  "existingConfigDirectStartNoSetup");
            check(a.petCreationCount() == 1, "existingStartCreatesOnePet");
            // Taken again after the reload, because the stages that follow compare against this
            // pet.
            m_rememberedPet = a.petView();
            check(timers() == 1, "oneTimerAfterExistingStart");
            // Item 1 is the farm and item 0, used further down, is fishing. Switching while the
            // pet is visible must replace the timer and not add a second one.
            a.changeStyle(a.styleItems().at(1));
            check(a.petView()->selectedStyle() == "farm" && timers() == 1 &&
                      storedStyleIs(SceneStyle::farm),
                  "farmSwitchSingleTimerAndPersistence");
            // Hides the pet, which has to stop its timer.
            a.toggle();
            check(timers() == 0 && !petVisible(), "hideStopsTimer");
            // A style chosen while the pet is hidden must be stored but must not start a timer.
            a.changeStyle(a.styleItems().at(0));
            check(timers() == 0 && storedStyleIs(SceneStyle::fishing), "hiddenModeSwitchNoTimer");
            // The clock is fixed while the pet is hidden, so only a recalculation on showing can
            // give the expected label. At 13:00, 240 of the 480 minutes from 09:00 to 17:00 have
            // passed, and half of 800 is 400.00.
            const Instant fixed = StartupInteractionCheck::fixedInstant();
            a.petView()->setSalaryDateProvider([fixed] { return fixed; });
            a.toggle();
            check(timers() == 1 && label() == "已赚 400.00 rmb",
                  "showRestoresOneTimerAndRecalculatesDate");
            // Hiding the whole application is a different path from toggling the pet, and it has
            // to stop and resume the timer as well.
            ApplicationState::instance().setHidden(true);
            check(timers() == 0, "appHideLifecycleStopsTimer");
            ApplicationState::instance().setHidden(false);
            check(timers() == 1, "appUnhideLifecycleResumesTimer");
            a.showSalarySettings();
            // Puts the pet on top of the settings window's position, so that the two really
            // overlap when the next stage compares their order.
            a.window()->move(settings->frameGeometry().topLeft());
            break;
        }
        case 6: {
            PetWindow* pet = a.window();
            // The overlap is checked too, because the stacking order says little about windows
            // that do not touch.
            check(pet && windowLevelOf(pet) < windowLevelOf(settings) &&
                      pet->frameGeometry().intersects(settings->frameGeometry()),
                  "settingsAboveOverlappingPet");
            const auto settingsAhead = [&] {
                const auto order = Desktop::current().onScreenFrontToBack({settings, pet});
                const auto settingsAt = std::ranges::find(order, settings);
                const auto petAt = std::ranges::find(order, pet);
                // A window absent from the list counts as not ahead, so a hidden window cannot
                // pass. Otherwise the smaller position is nearer the front.
                return settingsAt != order.end() && petAt != order.end() && settingsAt < petAt;
            };
            // Judged as the product left it after its own presentation (the stage runner
            // presented the window): nothing here raises or restacks a window. A window
            // manager restacks on its own time, so the order may take a moment to settle.
            const bool ahead = eventuallyTrue(settingsAhead, settleTimeoutMs);
            if (!ahead) {
                // What the window server reported, for whoever reads a failed result.
                std::vector<std::string> seen;
                // The order is asked for again after the wait has run out, so the report shows the
                // state at that moment.
                for (const QWidget* each : Desktop::current().onScreenFrontToBack({settings, pet}))
                    seen.push_back(each == settings ? "settings" : "pet");
                m_result["stackingFrontToBack"] = seen;
            }
            check(ahead, "compositorSettingsAheadOfPet");
            std::vector<std::string> targets;
            bool unmasked = true;
            // Asks which widget a click at the centre of each field would reach. The field itself
            // or a child inside it is fine; anything else lies over the field and would swallow
            // the click.
            for (QLineEdit* field : {c.wage(), c.start(), c.end()}) {
                const QPoint centre = field->mapTo(settings, field->rect().center());
                QWidget* hit = settings->childAt(centre);
                // The class names are collected for all three fields before the check, so a failed
                // report shows what was hit instead.
                targets.push_back(hit ? hit->metaObject()->className() : "nil");
                unmasked = unmasked && hit && (hit == field || field->isAncestorOf(hit));
            }
            m_result["fieldMouseHitTargets"] = targets;
            check(unmasked, "fieldMouseHitUnmasked");
            check(settingsKey() && fieldsRead("800.00", "09:00", "17:00"),
                  "existingEditorFilledAndKey");
            check(c.cancelButton()->text() == QStringLiteral("取消"), "existingEditorCancelCopy");
            // Leaves an unsaved 999 behind and cancels it; the next two stages verify that 800
            // survived and the pet was not replaced.
            type(c.wage(), QStringLiteral("999"));
            pressEscape();
            break;
        }
        case 7:
            // Cancelling an edit must leave the session, the store and the pet exactly as they
            // were.
            check(a.session().settings() == fixedConfiguration &&
                      storedValid() == fixedConfiguration && a.petView() == m_rememberedPet &&
                      a.petCreationCount() == 1,
                  "existingCancelPreservesSalaryAndPet");
            a.showSalarySettings();
            break;
        case 8: {
            check(c.wage()->text() == QStringLiteral("800.00"), "cancelDraftDiscarded");
            // Zero is a valid wage, unlike the NaN refused earlier, so this save must go through.
            type(c.wage(), QStringLiteral("0"));
            pressReturn();
            check(label() == "已赚 0.00 rmb", "zeroValidImmediateLabel");
            const auto stored = storedValid();
            // The changed settings must reach the existing pet; a save that built a new one would
            // change the pointer or the count.
            check(a.petView() == m_rememberedPet && a.petCreationCount() == 1 && stored &&
                      stored->dayWage == 0,
                  "editorSaveReusesPetAndTimers");
            a.showSalarySettings();
            break;
        }
        case 9:
            performClose();
            // The count is still 2 although the window was cancelled in stage 6 and closed just
            // now: with settings present, neither counts as a setup cancellation.
            check(*m_cancellations == 2 && a.petView() == m_rememberedPet && policyIsAccessory(),
                  "existingCloseKeepsPet");
            // The release must stop the timer even though the pet is still there.
            a.releaseAnimationResources();
            check(timers() == 0, "quitResourceReleaseStopsTimer");
            a.petView()->resumeTimers();
            // pin() switches between two states: the first call takes the pet from floating down
            // to the normal level, and the second brings it back.
            a.pin();
            check(windowLevelOf(a.window()) == windowLevel::normal, "unpinNormalLevel");
            a.pin();
            check(windowLevelOf(a.window()) == windowLevel::floating, "pinRestoresFloatingLevel");
            m_result["petCreationCount"] = a.petCreationCount();
            m_result["setupCancelCallbackCount"] = *m_cancellations;
            break;
        default:
            // Reached only if stageCount is raised without adding a matching case.
            fatal("no such startup stage");
        }
    }

    QPointer<AppDelegate> m_app;
    std::optional<QString> m_preview;
    std::function<void(nlohmann::json)> m_completion;
    nlohmann::json m_result = nlohmann::json::object();
    std::shared_ptr<std::int64_t> m_cancellations;
    QPointer<FarmerView> m_rememberedPet;
};

} // namespace

Instant StartupInteractionCheck::fixedInstant() {
    // The offset is part of the text, so the instant is the same in any time zone the machine
    // uses.
    const auto instant = parseIso8601("2026-11-03T13:00:00+08:00");
    require(instant.has_value(), "the fixed interaction check instant parses");
    return *instant;
}

void StartupInteractionCheck::start(AppDelegate& app, std::shared_ptr<std::int64_t> cancellations,
                                    std::optional<QString> preview,
                                    std::function<void(nlohmann::json)> completion) {
    // The delegate owns the run as its parent; the run is deleted with it, or earlier once it has
    // finished.
    auto* run =
        new StartupCheck(app, std::move(cancellations), std::move(preview), std::move(completion));
    run->start();
}

} // namespace furrowkin
