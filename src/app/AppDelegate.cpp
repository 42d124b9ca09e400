/*
 * Runs the pet program from launch to exit, tying together the stored salary session, the pet
 * window with its view, the settings window and the status menu. The launch opens a store, builds
 * the session and then the menu, and leaves the rest to the event loop: with saved settings the
 * pet starts, without them the settings window opens, and a successful save there leads to the
 * same pet start. The session must therefore exist before a pet is created. Showing, hiding,
 * pinning and screen changes act on the one pet window, and its view's timers are stopped when it
 * is hidden and resumed when it is shown.
 */
#include "app/AppDelegate.h"

#include "app/MenuHintBubble.h"
#include "app/PetWindow.h"
#include "model/SceneStyle.h"
#include "platform/Desktop.h"
#include "platform/core/Fatal.h"
#include "platform/core/Numbers.h"
#include "platform/qt/ApplicationState.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/WindowLevel.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace furrowkin {
namespace {

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

/// Keeps a pet position inside what any screen arrangement can use, so that a huge
/// value cannot overflow the conversion to whole pixels.
int clampedCoordinate(double value) {
    constexpr double limit = 1'000'000;
    // Clamping has to come before lround: 5e9 becomes 1000000, which fits an int, while the raw
    // value would not. Infinities are clamped too, but NaN passes through std::clamp, so
    // placeFromCommandLine turns it away earlier.
    return static_cast<int>(std::lround(std::clamp(value, -limit, limit)));
}

} // namespace

// The options are read from the member m_arguments because the parameter has already been moved
// from by then; m_arguments must stay initialized before m_options.
AppDelegate::AppDelegate(QStringList arguments, StoreAccess stores)
    : m_arguments(std::move(arguments)), m_options(toStd(m_arguments)),
      m_stores(std::move(stores)) {
    auto& state = ApplicationState::instance();
    connect(&state, &ApplicationState::didHide, this, &AppDelegate::applicationDidHide);
    connect(&state, &ApplicationState::didUnhide, this, &AppDelegate::applicationDidUnhide);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    watchScreens();
}

void AppDelegate::watchScreens() {
    // The cast gives null when there is no application object or only a core one without screens;
    // then there is nothing to watch.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Qt updates its screen list around these signals: look once the change is done.
    const auto later = [this] { QTimer::singleShot(0, this, &AppDelegate::screensChanged); };
    const auto watch = [this, later](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, later);
        connect(screen, &QScreen::availableGeometryChanged, this, later);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // A screen plugged in later has no geometry connections yet, so it gets the same ones as the
    // screens present at the start, and the pet's place is checked once for the arrival itself.
    connect(app, &QGuiApplication::screenAdded, this, [watch, later](QScreen* screen) {
        watch(screen);
        later();
    });
    connect(app, &QGuiApplication::screenRemoved, this, later);
    connect(app, &QGuiApplication::primaryScreenChanged, this, later);
}

// The view is a child of the pet window and still exists here, since members are destroyed only
// after this body; its timers stop before that teardown begins.
AppDelegate::~AppDelegate() {
    if (m_petView)
        m_petView->stopTimers();
}

SalarySession& AppDelegate::session() const {
    require(m_session != nullptr, "the salary session exists after launch");
    return *m_session;
}

// --- launch ---------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    ApplicationState::instance().setActivationPolicy(ApplicationState::Policy::accessory);

    if (m_options.has("--ui-self-test") || m_options.has("--preview")) {
        // An isolated run works on a store of its own and never on the user's.
        require(m_isolatedRun != nullptr, "an isolated run was handed in before the launch");
        // Set before buildStatusMenu, which hands the flag to the menu. It also decides later
        // whether a cancelled setup goes to the isolated run and whether the menu hint is attached
        // to the pet.
        m_isolated = true;
        auto store = m_isolatedRun->openStore();
        require(store != nullptr, "the isolated key-value suite can be created");
        m_session = std::make_unique<SalarySession>(std::move(store));
    } else {
        auto store = m_stores.standard();
        require(store != nullptr, "the standard key-value store opens");
        m_session = std::make_unique<SalarySession>(std::move(store));
    }

    buildStatusMenu();
    updateMenu();
    // The launch lays out the menu's, the menu hint's and the pet's first texts.
    releaseFontPagesSoon();

    if (m_isolated) {
        // The zero timer lets this function return before the run starts, so the run finds the
        // session and menu complete. A start that returns true takes over entirely: neither the
        // ordinary start nor the launch report follows.
        QTimer::singleShot(0, this, [this] {
            if (m_isolatedRun->start())
                return;
            // Named without its path: an ordinary start, still on the run's own store.
            startOrdinary();
            scheduleLaunchReport(1000);
        });
    } else {
        QTimer::singleShot(0, this, &AppDelegate::startOrdinary);
        scheduleLaunchReport(1000);
    }
}

void AppDelegate::scheduleLaunchReport(int afterMs) {
    if (m_afterStart)
        QTimer::singleShot(afterMs, this, m_afterStart);
}

void AppDelegate::startOrdinary() {
    bootSession();
    // Without settings bootSession has already opened the window, so the option matters only when
    // a saved record made it start the pet instead.
    if (session().settings() && m_options.has("--show-settings"))
        showSalarySettings();
}

void AppDelegate::bootSession() {
    if (!session().settings())
        showSalarySettings();
    else
        startConfiguredPet();
}

// Serves both the first start and every later save from the settings window: an existing pet only
// receives the new settings and keeps its window and place. The menu is updated after createPet
// because it reads m_petView, and the settings window is raised last because the pet has just been
// ordered to the front.
void AppDelegate::startConfiguredPet() {
    const auto settings = session().settings();
    if (!settings)
        return;
    if (m_petView)
        m_petView->setSalarySettings(*settings);
    else
        createPet(*settings);
    updateMenu();
    if (m_window)
        m_window->orderFrontRegardless();
    if (m_petView)
        m_petView->resumeTimers();
    keepSettingsAbovePet();
}

void AppDelegate::showSalarySettings() {
    salaryController().present();
}

void AppDelegate::reopen() {
    // Before the launch has built a session there are no settings to show, so the request is
    // dropped.
    if (!m_session)
        return;
    // The user launched the program again because nothing of it can be seen: the pet
    // comes back too, hidden or iconified, before the settings window is put above it.
    if (m_window && !petOnScreen()) {
        m_window->orderFrontRegardless();
        if (m_petView)
            m_petView->resumeTimers();
    }
    showSalarySettings();
}

void AppDelegate::screensChanged() {
    if (m_window)
        m_window->bringOntoScreens();
}

// Visibility alone is not enough: an iconified window can still count as visible to Qt, so both
// Qt's minimized state and the desktop's own answer are consulted.
bool AppDelegate::petOnScreen() const {
    return m_window && m_window->isVisible() && !m_window->isMinimized() &&
           !Desktop::current().isIconic(m_window.get());
}

void AppDelegate::keepSettingsAbovePet() {
    if (m_salaryController)
        m_salaryController->keepAboveOwner();
}

void AppDelegate::settingsLeft() {
    // The window's texts were laid out while it was open.
    releaseFontPagesSoon();
    // Without a tray the pet is the only way to the menu: leaving the settings window
    // must not leave nothing of the program on screen.
    if (!m_window || petOnScreen() || QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_window->orderFrontRegardless();
    if (m_petView)
        m_petView->resumeTimers();
}

// Creates the controller on first use and returns the same one afterwards. Its callbacks look up
// the session and window at each call instead of capturing them, so they stay valid after
// reloadTestSession replaces both.
SalaryWindowController& AppDelegate::salaryController() {
    if (!m_salaryController) {
        // The controller is owned here, so its callbacks hold the delegate weakly.
        QPointer<AppDelegate> weak(this);
        m_salaryController = std::make_unique<SalaryWindowController>(
            [weak]() -> std::optional<SalarySettings> {
                if (!weak || !weak->m_session)
                    return std::nullopt;
                return weak->m_session->settings();
            },
            [weak](const SalarySettings& settings) -> SaveResult {
                // The pet is started or updated only once the save has succeeded; a failed save
                // returns the error text and leaves the running pet with its old settings.
                if (weak && weak->m_session && weak->m_session->save(settings)) {
                    weak->startConfiguredPet();
                    return {};
                }
                return std::unexpected(std::string(saveFailure));
            },
            [weak] {
                if (!weak)
                    return;
                // An isolated run handles the cancellation first, then a test callback if one is
                // set; only an ordinary run without one quits the program.
                if (weak->m_isolated)
                    weak->m_isolatedRun->setupCancelled();
                else if (weak->m_testSetupCancellation)
                    weak->m_testSetupCancellation();
                else
                    weak->quit();
            });
        m_salaryController->setOwner(
            [weak]() -> QWidget* { return weak ? weak->m_window.get() : nullptr; });
        m_salaryController->setOnLeave([weak] {
            if (weak)
                weak->settingsLeft();
        });
    }
    return *m_salaryController;
}

// Does nothing when a pet exists, so there is at most one. The window owns the view as its Qt
// parent, and m_petView merely borrows it: whoever resets m_window must also clear m_petView. The
// window is not shown here; startConfiguredPet does that.
void AppDelegate::createPet(const SalarySettings& settings) {
    if (m_petView)
        return;
    auto window = std::make_unique<PetWindow>();
    setWindowLevel(window.get(), m_pinned ? windowLevel::floating : windowLevel::normal);

    auto* view =
        new FarmerView(QRect(0, 0, PetWindow::width, PetWindow::height), settings, window.get());
    view->setCommandLine(m_arguments);
    view->setSelectedStyle(sceneStyle::rawValue(sceneStyle::load(*session().defaults())));
    view->setMenu(menu());
    view->setGeometry(0, 0, PetWindow::width, PetWindow::height);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the pet in the area left free by panels. For a 260 x 250 window in an area of
        // 1920 x 1040 at the origin, the centre (959, 519) gives the corner (829, 394). A valid
        // position from the command line then replaces it.
        window->move(area.center() - QPoint(PetWindow::width / 2, PetWindow::height / 2));
    }
    placeFromCommandLine(*window);
    // Without a tray, the pet's first appearance says where the menu is.
    if (!m_isolated)
        MenuHintBubble::watch(*window);

    m_window = std::move(window);
    m_petView = view;
    ++m_petCreationCount;
}

void AppDelegate::placeFromCommandLine(PetWindow& window) const {
    const auto values = m_options.values("--pet-position", 2);
    if (!values)
        return;
    const auto x = readDecimal((*values)[0]);
    const auto y = readDecimal((*values)[1]);
    // Both numbers must be readable and finite; otherwise the whole option is ignored and the
    // centred place stays, never a mix of the two.
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y))
        return;
    placeWindow(window, *x, *y);
}

void AppDelegate::placeWindow(PetWindow& window, double x, double y) {
    // Qt's global coordinates already grow downward.
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The asked y counts from the top of the first listed screen, while x is taken as a global
    // coordinate. With that top at 200, a y of 50 becomes 250. The offset is added after clamping,
    // so the sum stays far from int overflow.
    const int screenTop = screens.isEmpty() ? 0 : screens.front()->geometry().top();
    const QPoint asked(clampedCoordinate(x), clampedCoordinate(y) + screenTop);
    // A place that would leave the farmer out of reach gives way to the nearest one on
    // the screen nearest the asked point.
    window.move(window.withinReach(asked));
}

void AppDelegate::releaseAnimationResources() {
    if (m_petView)
        m_petView->stopTimers();
}

// The timers are stopped here, again on aboutToQuit and once more in the destructor, so stopTimers
// has to accept repeated calls.
void AppDelegate::quit() {
    releaseAnimationResources();
    terminate(0);
}

void AppDelegate::applicationWillTerminate() {
    releaseAnimationResources();
}

void AppDelegate::terminate(int status) {
    // Listeners connected directly learn the status before the event loop is told to exit; exit
    // itself returns here and the loop ends afterwards.
    emit terminationRequested(status);
    QCoreApplication::exit(status);
}

// --- pet commands ------------------------------------------------------------------------

void AppDelegate::toggle() {
    if (!m_window) {
        showSalarySettings();
        return;
    }
    // An iconified pet counts as hidden: the user sees nothing, so the item shows it.
    if (petOnScreen()) {
        if (m_petView)
            m_petView->stopTimers();
        m_window->orderOut();
    } else {
        m_window->orderFrontRegardless();
        if (m_petView)
            m_petView->resumeTimers();
        keepSettingsAbovePet();
    }
}

void AppDelegate::pin() {
    if (!m_window)
        return;
    // The flag outlives the window, so a pet created later starts at the level chosen here.
    // Without a window the command returns above and leaves the flag as it was.
    m_pinned = !m_pinned;
    require(pinItem() != nullptr, "the pin item exists");
    pinItem()->setChecked(m_pinned);
    setWindowLevel(m_window.get(), m_pinned ? windowLevel::floating : windowLevel::normal);
    // A level change maps the pet again on top of its level.
    keepSettingsAbovePet();
}

void AppDelegate::applicationDidHide() {
    releaseAnimationResources();
}

void AppDelegate::applicationDidUnhide() {
    if (m_petView)
        m_petView->resumeTimers();
}

// --- status menu -------------------------------------------------------------------------

void AppDelegate::buildStatusMenu() {
    if (m_statusMenu)
        return;
    StatusMenu::Commands commands;
    commands.toggle = [this] { toggle(); };
    commands.pin = [this] { pin(); };
    commands.pinned = [this] { return pinned(); };
    commands.changeStyle = [this](QAction* item) {
        // changeStyle returns early for the style already selected or when there is no pet,
        // without touching the menu; the update after it refreshes the items in those cases as
        // well.
        changeStyle(item);
        updateMenu();
    };
    commands.showSettings = [this] { showSalarySettings(); };
    commands.quit = [this] { quit(); };
    m_statusMenu = std::make_unique<StatusMenu>(std::move(commands), m_isolated);
    connect(m_statusMenu->menu(), &QMenu::aboutToHide, this, [] { releaseFontPagesSoon(); });
}

const std::vector<QAction*>& AppDelegate::styleItems() const {
    // The function returns a reference, so the empty answer given before the menu exists needs
    // storage that outlives the call.
    static const std::vector<QAction*> none;
    return m_statusMenu ? m_statusMenu->styleItems() : none;
}

void AppDelegate::updateMenu() {
    require(m_statusMenu != nullptr, "the status menu exists");
    m_statusMenu->update(m_petView);
}

void AppDelegate::changeStyle(QAction* item) {
    if (!m_petView || !item)
        return;
    const QVariant raw = item->data();
    if (raw.typeId() != QMetaType::QString)
        return;
    const std::string style = raw.toString().toStdString();
    // Choosing the current style again neither resets the view nor writes to the store.
    if (style == m_petView->selectedStyle())
        return;
    m_petView->setSelectedStyle(style);
    session().defaults()->setText(sceneStyle::storeKey, style);
    updateMenu();
}

// --- diagnostic runs ---------------------------------------------------------------------

void AppDelegate::reloadTestSession() {
    require(m_isolated, "reloadTestSession runs only in an isolated run");
    if (m_petView)
        m_petView->stopTimers();
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
    // Resetting the window deleted the view along with it, so the borrowed pointer is cleared
    // before updateMenu and bootSession read it; a stale one would also make createPet return
    // early.
    m_petView = nullptr;
    m_petCreationCount = 0;
    // Takes the store from the old session before the assignment destroys that session, so the new
    // one works on the values the run has already saved.
    auto store = session().defaults();
    m_session = std::make_unique<SalarySession>(std::move(store));
    updateMenu();
    bootSession();
}

} // namespace furrowkin
