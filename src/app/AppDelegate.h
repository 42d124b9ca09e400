#pragma once

#include "app/ForwardedRequest.h"
#include "app/Options.h"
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
#include <nlohmann/json.hpp>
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

/// The application delegate: owns the pet window and view, the tray item and its menu,
/// the salary session and the one settings window controller for the life of the
/// process, and runs the launch sequence, the pet's commands and the diagnostic runs.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    /// The message the settings window shows when the store did not keep a save.
    static constexpr std::string_view saveFailure = "配置保存失败，请重试；尚未启动桌面金额。";
    /// The prefix of the private store of an isolated run.
    static constexpr std::string_view testDomainPrefix = "com.plotbench.startup.ui.";
    static constexpr std::string_view version = "1.3 build 8";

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

    void buildStatusMenu();
    /// Enabled and checked states of the pin and scene items from the pet.
    void updateMenu();
    /// Switches the pet to the scene of a scene item and stores the choice.
    void changeStyle(QAction* item);

    // --- diagnostic runs ------------------------------------------------------------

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
    /// Removes the private store of an isolated run; nothing in an ordinary run.
    void cleanupTestDomain();
    /// The "--ui-self-test" run: the setup, the startup suite, the settings suite over
    /// the pet, the combined result file, cleanup and the end.
    void startUISelfTest(const QString& resultPath);
    /// Drops the pet and starts again from the stored configuration, as after a
    /// relaunch. Isolated runs only: an ordinary run stops the program.
    void reloadTestSession();

    /// Ends the event loop with the status (0 for a normal end).
    void terminate(int status = 0);

    // --- a later start's requests ---------------------------------------------------

    /// Carries out what a later start of the program handed to this running one: present
    /// the settings window, move the pet (none before the setup made one), or write the
    /// launch report now, done only when the file on disk holds the report.
    ForwardedRequest::Outcome handleForwardedRequest(const ForwardedRequest& request);

    // --- state --------------------------------------------------------------------

    PetWindow* window() const { return m_window.get(); }
    FarmerView* petView() const { return m_petView; }
    QSystemTrayIcon* status() const { return m_status.get(); }
    QMenu* menu() const { return m_menu.get(); }
    bool pinned() const { return m_pinned; }
    QAction* pinItem() const { return m_pinItem; }
    const std::vector<QAction*>& styleItems() const { return m_styleItems; }
    /// Present from the launch handler on; a missing session stops the program.
    SalarySession& session() const;
    bool hasSession() const { return m_session != nullptr; }
    std::int64_t petCreationCount() const { return m_petCreationCount; }
    const std::optional<std::string>& testDomain() const { return m_testDomain; }
    void setTestSetupCancellation(std::function<void()> callback) {
        m_testSetupCancellation = std::move(callback);
    }
    /// Whether the settings controller exists yet (reading it through
    /// salaryController() would create it).
    bool hasSalaryController() const { return m_salaryController != nullptr; }
    const Options& options() const { return m_options; }
    const QStringList& arguments() const { return m_arguments; }

signals:
    /// The delegate asked the application to end, with the exit status.
    void terminationRequested(int status);

private:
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

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<PetWindow> m_window;
    std::unique_ptr<QSystemTrayIcon> m_status;
    bool m_pinned = true;
    QAction* m_pinItem = nullptr;
    QPointer<FarmerView> m_petView;
    std::vector<QAction*> m_styleItems;
    std::unique_ptr<SalarySession> m_session;
    std::int64_t m_petCreationCount = 0;
    std::function<void()> m_testSetupCancellation;
    std::optional<std::string> m_testDomain;
    std::unique_ptr<SalaryWindowController> m_salaryController;
    bool m_trayNoticeGiven = false;
};

} // namespace furrowkin
