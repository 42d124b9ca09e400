#pragma once

#include "BuildVersion.h"
#include "app/IsolatedRun.h"
#include "app/Options.h"
#include "app/StatusMenu.h"
#include "app/StoreAccess.h"
#include "model/SalarySession.h"
#include "model/SalarySettings.h"
#include "view/FarmerView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace furrowkin {

class PetWindow;
class SalaryWindowController;

/// The application delegate: owns the pet window and view, the status menu with its tray
/// item, the salary session and the one settings window controller for the life of the
/// process, and runs the launch sequence and the pet's commands. The diagnostic runs
/// (src/diagnostics) and a later start's requests (ForwardedRequestHandler) work through its
/// public interface; it knows neither.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    /// The message the settings window shows when the store did not keep a save.
    static constexpr std::string_view saveFailure = "配置保存失败，请重试；尚未启动桌面金额。";
    /// The version as the launch report gives it.
    static constexpr std::string_view version = BuildVersion::launchReport;

    /// `arguments` is the command line (the program name first); `stores` says where
    /// the standard store and the isolated suites come from.
    explicit AppDelegate(QStringList arguments, StoreAccess stores = {});
    ~AppDelegate() override;

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- launch -------------------------------------------------------------------

    /// The launch handler: accessory policy, the session (over the standard store, or
    /// a fresh private suite in an isolated run), the status menu, and one deferred
    /// start step chosen by the command line.
    void applicationDidFinishLaunching();
    /// bootSession(), then the editing window too with "--show-settings".
    void startOrdinary();
    /// The first-use setup without settings, the pet with them.
    void bootSession();
    /// Creates the pet, or gives the existing one the session's settings; shows it and
    /// starts its one timer. Never makes a second pet or timer.
    void startConfiguredPet();
    /// Presents the one settings window.
    void showSalarySettings();
    /// A later launch handed over to this instance: the pet (when there is one) is shown
    /// again, iconified or hidden, and the settings window is presented.
    void reopen();
    /// The screens changed (one added or removed, a resolution change): a pet that is
    /// not mostly on one screen any more comes back centred on the primary screen.
    void screensChanged();
    /// The one settings controller, created on first use.
    SalaryWindowController& salaryController();
    /// Builds the pet window and view (not shown) unless a pet exists.
    void createPet(const SalarySettings& settings);
    /// Stops the pet's timer, if there is a pet.
    void releaseAnimationResources();
    /// Stops the timer and ends the event loop.
    void quit();
    /// The application is about to end (QCoreApplication::aboutToQuit).
    void applicationWillTerminate();

    // --- pet commands -------------------------------------------------------------

    /// Hides a visible pet, shows a hidden one; presents the setup while there is none.
    void toggle();
    /// Moves the pet between the floating level (pinned) and the normal level.
    void pin();
    void applicationDidHide();
    void applicationDidUnhide();

    // --- status menu --------------------------------------------------------------

    /// Builds the status menu and its tray item, once.
    void buildStatusMenu();
    /// Enabled and checked states of the pin and scene items from the pet.
    void updateMenu();
    /// Switches the pet to the scene of a scene item and stores the choice.
    void changeStyle(QAction* item);

    // --- diagnostic runs ------------------------------------------------------------

    /// The run that takes the place of the ordinary start when the command line asks for
    /// an isolated run ("--ui-self-test", "--preview"), handed in before the launch and
    /// kept by the caller; an isolated run without one stops the program.
    void setIsolatedRun(IsolatedRun* run) { m_isolatedRun = run; }
    /// A step one second after an ordinary start (the launch report), handed in before
    /// the launch.
    void setAfterStart(std::function<void()> step) { m_afterStart = std::move(step); }
    /// What cancelling the first-use setup does in an ordinary run in place of ending the
    /// program (an isolated run hands it to its run); set before the setup is shown.
    void setTestSetupCancellation(std::function<void()> callback) {
        m_testSetupCancellation = std::move(callback);
    }
    /// Drops the pet and starts again from the stored configuration, as a relaunch
    /// would. Isolated runs only: an ordinary run stops the program.
    void reloadTestSession();

    /// Ends the event loop with the status (0 for a normal end).
    void terminate(int status = 0);

    /// Puts the window's top-left corner at x, y: y measured downward from the top edge of
    /// the first screen, both kept inside what any screen arrangement can use. A place
    /// at which the farmer would not be mostly on a screen becomes the nearest place at
    /// which he is whole on the screen nearest the asked point.
    static void placeWindow(PetWindow& window, double x, double y);

    // --- state --------------------------------------------------------------------

    PetWindow* window() const { return m_window.get(); }
    FarmerView* petView() const { return m_petView; }
    StatusMenu* statusMenu() const { return m_statusMenu.get(); }
    QSystemTrayIcon* status() const { return m_statusMenu ? m_statusMenu->status() : nullptr; }
    QMenu* menu() const { return m_statusMenu ? m_statusMenu->menu() : nullptr; }
    bool pinned() const { return m_pinned; }
    QAction* pinItem() const { return m_statusMenu ? m_statusMenu->pinItem() : nullptr; }
    const std::vector<QAction*>& styleItems() const;
    /// Present from the launch handler on; a missing session stops the program.
    SalarySession& session() const;
    bool hasSession() const { return m_session != nullptr; }
    std::int64_t petCreationCount() const { return m_petCreationCount; }
    /// Whether this run works on an isolated run's own store.
    bool isolated() const { return m_isolated; }
    /// Whether the settings controller exists yet (reading it through
    /// salaryController() would create it).
    bool hasSalaryController() const { return m_salaryController != nullptr; }
    const Options& options() const { return m_options; }
    const QStringList& arguments() const { return m_arguments; }
    /// Where the stores come from (isolated runs make their own suites through it).
    const StoreAccess& stores() const { return m_stores; }

signals:
    /// The delegate asked the application to end, with the exit status.
    void terminationRequested(int status);

private:
    /// The launch report asked for with "--launch-report", `afterMs` from now.
    void scheduleLaunchReport(int afterMs);
    void placeFromCommandLine(PetWindow& window) const;
    void watchScreens();
    /// The pet window is mapped and not iconified.
    bool petOnScreen() const;
    /// After any raise of the pet: the settings window, when shown, goes back above it.
    void keepSettingsAbovePet();
    /// The settings window was hidden or closed.
    void settingsLeft();

    QStringList m_arguments;
    Options m_options;
    StoreAccess m_stores;

    IsolatedRun* m_isolatedRun = nullptr;
    bool m_isolated = false;
    std::function<void()> m_afterStart;
    // Declared before the pet window: the pet's view refers to the menu.
    std::unique_ptr<StatusMenu> m_statusMenu;
    std::unique_ptr<PetWindow> m_window;
    bool m_pinned = true;
    QPointer<FarmerView> m_petView;
    std::unique_ptr<SalarySession> m_session;
    std::int64_t m_petCreationCount = 0;
    std::function<void()> m_testSetupCancellation;
    std::unique_ptr<SalaryWindowController> m_salaryController;
};

} // namespace furrowkin
