// Runs the real shell (AppDelegate, pet window, settings window) on a real X server, bare
// and under window managers, and reads what the server reports: the stacking order, the
// iconic state, the desktop and the focus. Clicks and keys go through the X server
// (xdotool), as a user's would.
#include "app/AppDelegate.h"
#include "app/MenuHintBubble.h"
#include "app/PetWindow.h"
#include "diagnostics/KeyDriver.h"
#include "model/SalarySettings.h"
#include "platform/qt/ApplicationState.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/XcbSupport.h"
#include "settings/SalaryWindowController.h"
#include "support/ConfigHome.h"
#include "view/FarmerView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace furrowkin {
namespace {

using testing::ConfigHome;
using Policy = ApplicationState::Policy;

// --- what the X server says -----------------------------------------------------------

using x11::connection;

xcb_window_t root() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const char* name) {
    return x11::atom(connection(), name);
}

xcb_window_t idOf(const QWidget* window) {
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->handle() ? static_cast<xcb_window_t>(handle->winId())
                                      : xcb_window_t{XCB_WINDOW_NONE};
}

std::vector<std::uint32_t> property(xcb_window_t window, const char* name) {
    return x11::cardinals(connection(), window, atom(name));
}

bool viewable(const QWidget* window) {
    const xcb_window_t id = idOf(window);
    if (id == XCB_WINDOW_NONE)
        return false;
    xcb_connection_t* c = connection();
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

/// ICCCM WM_STATE IconicState, as the window manager keeps it.
bool iconic(const QWidget* window) {
    const auto state = property(idOf(window), "WM_STATE");
    return !state.empty() && state.front() == 3;
}

/// On screen for the user: mapped and viewable, not iconified.
bool shownOnScreen(const QWidget* window) {
    return window && window->isVisible() && viewable(window) && !iconic(window);
}

std::optional<std::uint32_t> desktopOf(const QWidget* window) {
    const auto values = property(idOf(window), "_NET_WM_DESKTOP");
    return values.empty() ? std::nullopt : std::optional(values.front());
}

std::optional<std::uint32_t> currentDesktop() {
    const auto values = property(root(), "_NET_CURRENT_DESKTOP");
    return values.empty() ? std::nullopt : std::optional(values.front());
}

/// The window's input shape as the X server holds it (rectangles in window coordinates).
std::vector<QRect> inputShape(const QWidget* window) {
    xcb_connection_t* c = connection();
    std::vector<QRect> rects;
    auto* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, idOf(window), XCB_SHAPE_SK_INPUT), nullptr);
    if (!reply)
        return rects;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
    std::free(reply);
    return rects;
}

bool hasState(const QWidget* window, const char* name) {
    const auto states = property(idOf(window), "_NET_WM_STATE");
    return std::ranges::find(states, atom(name)) != states.end();
}

/// The child of the root that holds the window (the window manager's frame, if any).
xcb_window_t topLevelOf(xcb_window_t window) {
    xcb_connection_t* c = connection();
    xcb_window_t current = window;
    for (int depth = 0; depth < 32; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root() || parent == XCB_WINDOW_NONE)
            return current;
        current = parent;
    }
    return XCB_WINDOW_NONE;
}

/// Whether `upper` is higher than `lower` among the root's children (topmost last).
bool stackedAbove(xcb_window_t upper, xcb_window_t lower) {
    xcb_connection_t* c = connection();
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root()), nullptr);
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const auto* u = std::find(children, children + count, topLevelOf(upper));
    const auto* l = std::find(children, children + count, topLevelOf(lower));
    const bool result = u != children + count && l != children + count && u > l;
    std::free(tree);
    return result;
}

std::string windowManager() {
    const QByteArray wm = qgetenv("FURROWKIN_X_WM");
    return wm.isEmpty() ? std::string("none") : wm.toStdString();
}

/// Runs xdotool to its end; false when it failed.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(30000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool clickAt(QPoint global) {
    // No --sync: it waits for a movement, and there is none when the pointer is there
    // already. The server handles the move before the click that follows it.
    return xdotool(
        {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

/// Polls until the condition has held for `steadyMs` in a row (a window manager that
/// restacks a moment later must not slip through), for at most `timeoutMs`.
bool settlesOn(const std::function<bool()>& condition, int timeoutMs = 15000, int steadyMs = 300) {
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer held;
    bool holding = false;
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) {
            if (!holding) {
                holding = true;
                held.start();
            }
            if (held.elapsed() >= steadyMs)
                return true;
        } else {
            holding = false;
        }
        QTest::qWait(20);
    }
    return false;
}

/// Polls until the condition holds once, for at most `timeoutMs`.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 15000) {
    return settlesOn(condition, timeoutMs, 0);
}

const SalarySettings workday{800, 540, 1020};

// --- the shell under test ---------------------------------------------------------------

class StackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x11::available())
            << "these tests run on an X server (tests/support/under_x.sh)";
    }
    void TearDown() override {
        app.reset();
        ApplicationState::instance().setHidden(false);
        ApplicationState::instance().setActivationPolicy(Policy::regular);
        QTest::qWait(50);
    }

    void seed() {
        auto store = openStandardStore();
        ASSERT_TRUE(workday.save(*store));
    }

    void launch(const QStringList& extra = {}) {
        QStringList arguments{QStringLiteral("furrowkin")};
        arguments += extra;
        app = std::make_unique<AppDelegate>(arguments);
        app->applicationDidFinishLaunching();
        // The deferred start step runs on the event loop.
        ASSERT_TRUE(eventually([&] { return app->window() || app->hasSalaryController(); }));
    }

    QWidget* settings() const { return app->salaryController().window(); }
    PetWindow* pet() const { return app->window(); }

    /// Both on screen, the settings window in front of the pet.
    bool settingsAheadOfPet() const {
        if (!shownOnScreen(settings()) || !shownOnScreen(pet()))
            return false;
        const auto order = x11::onScreenFrontToBack({settings(), pet()});
        return order.size() == 2 && order.front() == settings();
    }

    std::string order() const {
        std::string seen;
        for (const QWidget* each : x11::onScreenFrontToBack({settings(), pet()}))
            seen += each == settings() ? "settings " : "pet ";
        return seen.empty() ? std::string("nothing") : seen;
    }

    /// A point where the pet draws something and the settings window does not lie, in
    /// global coordinates: a click there lands on the pet.
    std::optional<QPoint> visiblePetPoint() const {
        const QImage image = pet()->grab().toImage();
        const QRect covered = settings()->isVisible() ? settings()->frameGeometry() : QRect();
        const QPoint origin = pet()->geometry().topLeft();
        for (int y = image.height() - 1; y >= 0; y -= 3)
            for (int x = 0; x < image.width(); x += 3)
                if (qAlpha(image.pixel(x, y)) == 255 && !covered.contains(origin + QPoint(x, y)))
                    return origin + QPoint(x, y);
        return std::nullopt;
    }

    /// A point of the settings window without a control: its title bar under a window
    /// manager, its top-left margin without one.
    QPoint settingsTitlePoint() const {
        const QRect frame = settings()->frameGeometry();
        const QRect content = settings()->geometry();
        if (content.top() > frame.top())
            return {frame.center().x(), (frame.top() + content.top()) / 2};
        return content.topLeft() + QPoint(8, 8);
    }

    /// Iconifies the window as the window manager's own menu would. A manager drops the
    /// request while it is still taking a newly mapped window over, so it is sent again
    /// until the window is iconic.
    void iconify(QWidget* window) {
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        while (!done && clock.elapsed() < 20000) {
            ASSERT_TRUE(xdotool({"windowminimize", QString::number(idOf(window))}));
            done = eventually([&] { return iconic(window) && !viewable(window); }, 1000);
        }
        ASSERT_TRUE(done) << "the window manager did not iconify the window";
    }

    ConfigHome home;
    std::unique_ptr<AppDelegate> app;
};

// --- the settings window stays in front -----------------------------------------------------

TEST_F(StackingTest, SettingsWindowStaysAboveThePetThroughAnySequence) {
    seed();
    // The pet overlaps the settings window's top-left part and sticks out of it.
    launch({"--show-settings", "--pet-position", "300", "250"});
    ASSERT_TRUE(eventually([&] { return shownOnScreen(settings()) && shownOnScreen(pet()); }));

    enum class Step { present, toggle, pin, clickPet, clickSettings };
    const struct {
        const char* name;
        Step step;
    } script[] = {
        {"first present", Step::present},
        {"hide the pet", Step::toggle},
        {"show the pet", Step::toggle},
        {"unpin", Step::pin},
        {"pin", Step::pin},
        {"click the pet", Step::clickPet},
        {"click the settings", Step::clickSettings},
        {"unpin", Step::pin},
        {"pin", Step::pin},
        {"click the pet", Step::clickPet},
        {"present", Step::present},
        {"click the pet", Step::clickPet},
        {"hide the pet", Step::toggle},
        {"present", Step::present},
        {"show the pet", Step::toggle},
        {"click the pet", Step::clickPet},
        {"unpin", Step::pin},
        {"click the pet", Step::clickPet},
        {"pin", Step::pin},
    };
    for (const auto& [name, step] : script) {
        SCOPED_TRACE(name);
        switch (step) {
        case Step::present:
            app->showSalarySettings();
            break;
        case Step::toggle:
            app->toggle();
            break;
        case Step::pin:
            app->pin();
            break;
        case Step::clickPet: {
            const auto at = visiblePetPoint();
            ASSERT_TRUE(at) << "no part of the pet is uncovered";
            ASSERT_TRUE(clickAt(*at));
            break;
        }
        case Step::clickSettings:
            ASSERT_TRUE(clickAt(settingsTitlePoint()));
            break;
        }
        if (!pet()->isVisible()) {
            EXPECT_TRUE(settlesOn([&] { return shownOnScreen(settings()) && !viewable(pet()); }));
            continue;
        }
        EXPECT_TRUE(settlesOn([&] { return settingsAheadOfPet(); }, 8000))
            << "front to back: " << order() << "(window manager " << windowManager() << ")";
    }
}

/// The process id of the window manager tests/support/under_x.sh started beside this
/// program (a child of the same shell, named `name`); 0 when there is none.
pid_t siblingProcess(const QString& name) {
    const QString parent = QString::number(getppid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype close = line.lastIndexOf(u')');
        const qsizetype open = line.indexOf(u'(');
        if (open < 0 || close < open)
            continue;
        const QStringList rest = line.mid(close + 2).split(u' ');
        if (line.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[1] == parent)
            return pid;
    }
    return 0;
}

/// Kills the running openbox (as a crash would) and starts it again; the new one is left
/// running for the rest of the run and ends with the X server.
bool restartOpenbox() {
    // The one a restart before started, or else the one of tests/support/under_x.sh.
    static qint64 restarted = 0;
    const pid_t pid =
        restarted > 0 ? static_cast<pid_t>(restarted) : siblingProcess(QStringLiteral("openbox"));
    if (pid <= 0 || kill(pid, SIGKILL) != 0)
        return false;
    if (!eventually([] { return !x11::windowManagerRuns(); }, 10000))
        return false;
    if (!QProcess::startDetached(QStringLiteral("openbox"), {"--sm-disable"}, QString(),
                                 &restarted))
        return false;
    return eventually([] { return x11::windowManagerRuns(); }, 20000);
}

// --- nothing is lost ---------------------------------------------------------------------------

TEST_F(StackingTest, IconifiedPetComesBackThroughToggleRelaunchAndSave) {
    const struct {
        const char* name;
        bool restartWindowManager;
        std::function<void(AppDelegate&)> recover;
    } ways[] = {
        {"show / hide", false, [](AppDelegate& a) { a.toggle(); }},
        {"relaunch", false, [](AppDelegate& a) { a.reopen(); }},
        {"save", false,
         [](AppDelegate& a) {
             a.showSalarySettings();
             a.salaryController().wage()->setText(QStringLiteral("900"));
             a.salaryController().saveSettings();
         }},
        // A window manager killed and started again takes the pet over as the old one
        // left it: iconic, with X counting the window mapped (openbox only).
        {"window manager restarted, relaunch", true, [](AppDelegate& a) { a.reopen(); }},
        {"window manager restarted, show / hide", true, [](AppDelegate& a) { a.toggle(); }},
    };
    seed();
    launch();
    ASSERT_TRUE(eventually([&] { return shownOnScreen(pet()); }));
    for (const auto& [name, restartWindowManager, recover] : ways) {
        SCOPED_TRACE(name);
        if (restartWindowManager && windowManager() != "openbox")
            continue;
        iconify(pet());
        if (restartWindowManager) {
            ASSERT_TRUE(restartOpenbox()) << "could not restart openbox";
            // The new window manager takes the pet over iconic, as the old one left it,
            // unless the pet wrote its window states again in the moment no window
            // manager ran (the X server maps a dead manager's windows): then it is
            // already shown. Either way the way back below must leave it shown.
            ASSERT_TRUE(settlesOn(
                [&] { return (iconic(pet()) && !viewable(pet())) || shownOnScreen(pet()); }, 5000))
                << "iconic " << iconic(pet()) << ", viewable " << viewable(pet());
        }
        recover(*app);
        EXPECT_TRUE(settlesOn([&] { return shownOnScreen(pet()); }))
            << "iconic " << iconic(pet()) << ", viewable " << viewable(pet());
        EXPECT_EQ(app->petView()->activeTimerCount(), 1);
        app->salaryController().dismiss();
    }
}

TEST_F(StackingTest, IconifiedSettingsWindowComesBackThroughEveryWayIn) {
    const struct {
        const char* name;
        bool configured;
        std::function<void(AppDelegate&)> recover;
    } ways[] = {
        {"settings item", true, [](AppDelegate& a) { a.showSalarySettings(); }},
        {"relaunch", true, [](AppDelegate& a) { a.reopen(); }},
        {"first use, show / hide", false, [](AppDelegate& a) { a.toggle(); }},
        {"first use, relaunch", false, [](AppDelegate& a) { a.reopen(); }},
    };
    for (const auto& [name, configured, recover] : ways) {
        SCOPED_TRACE(name);
        ConfigHome own;
        if (configured)
            seed();
        launch(configured ? QStringList{"--show-settings"} : QStringList{});
        app->setTestSetupCancellation([] {});
        ASSERT_TRUE(eventually([&] { return shownOnScreen(settings()); }));
        iconify(settings());
        recover(*app);
        EXPECT_TRUE(settlesOn([&] {
            return shownOnScreen(settings()) && KeyDriver::isKeyWindow(settings());
        })) << "iconic "
            << iconic(settings()) << ", viewable " << viewable(settings());
        app.reset();
        QTest::qWait(50);
    }
}

TEST_F(StackingTest, PresentBringsTheSettingsWindowToTheCurrentDesktopAndActivatesIt) {
    seed();
    launch({"--show-settings"});
    ASSERT_TRUE(eventually([&] { return shownOnScreen(settings()); }));
    const auto here = currentDesktop();
    ASSERT_TRUE(here) << "the window manager keeps no desktops";
    // The user goes to another desktop; the settings window stays behind on its own.
    const std::uint32_t elsewhere = *here == 0 ? 1 : 0;
    ASSERT_TRUE(xdotool({"set_desktop", QString::number(elsewhere)}));
    ASSERT_TRUE(eventually([&] { return currentDesktop() == elsewhere; }));
    constexpr std::uint32_t everyDesktop = 0xFFFFFFFFu;
    const auto onCurrentDesktop = [&] {
        const auto on = desktopOf(settings());
        return on == currentDesktop() || on == everyDesktop;
    };

    app->showSalarySettings();
    // The window comes to the user, not the user to the window.
    EXPECT_TRUE(settlesOn([&] {
        return currentDesktop() == elsewhere && onCurrentDesktop() && shownOnScreen(settings()) &&
               KeyDriver::isKeyWindow(settings());
    })) << "on desktop "
        << desktopOf(settings()).value_or(99) << " of current " << currentDesktop().value_or(99);
}

TEST_F(StackingTest, SettingsWindowOffersNeitherMinimiseNorMaximise) {
    seed();
    launch({"--show-settings"});
    ASSERT_TRUE(eventually([&] { return shownOnScreen(settings()); }));
    // The Motif hints the window asks with: functions move and close only.
    const auto motif = property(idOf(settings()), "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & 1u) << "no function hints";
    EXPECT_EQ(motif[1] & (8u | 16u), 0u) << "minimise or maximise is asked for";
    if (windowManager() == "none")
        return;
    // What the window manager then offers (it keeps this list itself): no resizing and no
    // maximising for the window of fixed size. Openbox offers iconify to every window
    // whatever its Motif hints, type and transience (measured with openbox 3.6.1 for
    // normal, dialog and utility windows); there the way back after an iconify is what
    // holds (the iconify tests above).
    std::vector<xcb_atom_t> refused{atom("_NET_WM_ACTION_RESIZE"),
                                    atom("_NET_WM_ACTION_MAXIMIZE_HORZ"),
                                    atom("_NET_WM_ACTION_MAXIMIZE_VERT")};
    if (windowManager() != "openbox")
        refused.push_back(atom("_NET_WM_ACTION_MINIMIZE"));
    EXPECT_TRUE(settlesOn([&] {
        const auto offered = property(idOf(settings()), "_NET_WM_ALLOWED_ACTIONS");
        return !offered.empty() && std::ranges::none_of(offered, [&](std::uint32_t action) {
            return std::ranges::find(refused, action) != refused.end();
        });
    }));
}

TEST_F(StackingTest, HiddenPetComesBackOnRelaunch) {
    seed();
    launch();
    ASSERT_TRUE(eventually([&] { return shownOnScreen(pet()); }));
    app->toggle();
    ASSERT_TRUE(eventually([&] { return !viewable(pet()); }));
    app->reopen();
    EXPECT_TRUE(settlesOn([&] { return shownOnScreen(pet()) && shownOnScreen(settings()); }));
    EXPECT_EQ(app->petView()->activeTimerCount(), 1);
}

TEST_F(StackingTest, TheMenuHintShowsBesideThePetOnlyWithoutATray) {
    seed();
    launch();
    ASSERT_TRUE(eventually([&] { return shownOnScreen(pet()); }));
    const auto hint = []() -> QWidget* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(MenuHintBubble::windowName) &&
                widget->isVisible())
                return widget;
        return nullptr;
    };
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(settlesOn([&] { return hint() == nullptr; }, 3000, 1000));
        return;
    }
    ASSERT_TRUE(eventually([&] { return hint() && viewable(hint()); }));
    // What the screen shows inside the bubble's border is the bubble's own paper colour,
    // wherever a window manager or the pinned pet's restacking puts it in the stacking
    // order: nothing of the farmer covers it. It never takes the focus.
    const QPoint inside = hint()->geometry().topLeft() + QPoint(4, 4);
    const auto shown = [&] {
        const QImage pixel =
            QGuiApplication::primaryScreen()->grabWindow(0, inside.x(), inside.y(), 1, 1).toImage();
        return !pixel.isNull() && (pixel.pixel(0, 0) & 0xFFFFFFu) == 0xFFF8E1u;
    };
    EXPECT_TRUE(settlesOn(shown));
    EXPECT_NE(QApplication::activeWindow(), hint());
}

TEST_F(StackingTest, LeavingTheSettingsWithAHiddenPetLeavesSomethingOnScreen) {
    seed();
    launch();
    ASSERT_TRUE(eventually([&] { return shownOnScreen(pet()); }));
    app->toggle();
    ASSERT_TRUE(eventually([&] { return !viewable(pet()); }));
    app->showSalarySettings();
    ASSERT_TRUE(eventually([&] { return KeyDriver::isKeyWindow(settings()); }));
    KeyDriver::sendEscape(settings());
    ASSERT_FALSE(settings()->isVisible());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The tray item stays on screen: the pet stays as the user left it.
        EXPECT_FALSE(pet()->isVisible());
    } else {
        EXPECT_TRUE(settlesOn([&] { return shownOnScreen(pet()); }));
        EXPECT_EQ(app->petView()->activeTimerCount(), 1);
    }
}

TEST_F(StackingTest, PetOffEveryScreenComesBackCentred) {
    seed();
    launch();
    ASSERT_TRUE(eventually([&] { return shownOnScreen(pet()); }));
    QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint centred =
        primary->availableGeometry().center() - QPoint(PetWindow::width / 2, PetWindow::height / 2);
    const QRect screen = primary->geometry();
    pet()->move(screen.right() + 400, screen.bottom() + 400);
    ASSERT_TRUE(eventually([&] { return !pet()->frameGeometry().intersects(screen); }));
    app->screensChanged();
    EXPECT_TRUE(settlesOn([&] { return pet()->pos() == centred; }))
        << "at " << pet()->x() << "," << pet()->y();
    // The window on the screen, but nothing of the farmer (its transparent margin only).
    const QPoint marginOnly(screen.right() + 1 - pet()->drawnBounds().left(), screen.top() + 40);
    pet()->move(marginOnly);
    ASSERT_TRUE(eventually([&] { return pet()->pos() == marginOnly; }));
    app->screensChanged();
    EXPECT_TRUE(settlesOn([&] { return pet()->pos() == centred; }))
        << "at " << pet()->x() << "," << pet()->y();
    // A pet on a screen stays where it is.
    pet()->move(screen.topLeft() + QPoint(40, 60));
    ASSERT_TRUE(eventually([&] { return pet()->pos() == screen.topLeft() + QPoint(40, 60); }));
    app->screensChanged();
    EXPECT_TRUE(settlesOn([&] { return pet()->pos() == screen.topLeft() + QPoint(40, 60); }));
}

// --- pinning, taps, no window manager ---------------------------------------------------

TEST_F(StackingTest, PinningKeepsThePetsWindowShapesAndPlace) {
    seed();
    launch({"--show-settings", "--pet-position", "300", "250"});
    ASSERT_TRUE(eventually([&] { return settingsAheadOfPet(); }));
    ASSERT_TRUE(eventually([&] { return !inputShape(pet()).empty(); }));
    const xcb_window_t id = idOf(pet());
    const QPoint place = pet()->pos();
    for (const bool pinned : {false, true, false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "unpinned");
        app->pin();
        ASSERT_EQ(app->pinned(), pinned);
        EXPECT_TRUE(settlesOn([&] {
            return hasState(pet(), "_NET_WM_STATE_ABOVE") == pinned && settingsAheadOfPet();
        })) << "front to back: "
            << order() << "(window manager " << windowManager() << ")";
        EXPECT_EQ(idOf(pet()), id) << "the pet was given a new window";
        EXPECT_EQ(pet()->pos(), place);
        // Still shaped: the input shape follows the drawn farmer, not the whole window.
        const auto shape = inputShape(pet());
        EXPECT_GT(shape.size(), 1u);
        EXPECT_TRUE(viewable(pet()));
    }
}

TEST_F(StackingTest, QuickTapIsAClickAndThePetStaysOnEveryDesktop) {
    seed();
    launch({"--pet-position", "300", "250"});
    ASSERT_TRUE(eventually([&] { return shownOnScreen(pet()); }));
    constexpr std::uint32_t everyDesktop = 0xFFFFFFFFu;
    const bool desktops = currentDesktop().has_value();
    if (desktops) {
        ASSERT_TRUE(eventually([&] { return desktopOf(pet()) == everyDesktop; }));
    }
    const auto at = visiblePetPoint();
    ASSERT_TRUE(at);
    const QString x = QString::number(at->x()), y = QString::number(at->y());
    // A touchpad's tap: press and release 12 ms apart.
    const QStringList tap{"mousemove", x, y, "mousedown", "1", "sleep", "0.012", "mouseup", "1"};

    ASSERT_TRUE(xdotool(tap));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({"click", "3"}));
    EXPECT_TRUE(eventually([&] { return app->menu()->isVisible(); }, 5000))
        << "the right click after a tap opened no menu (window manager " << windowManager() << ")";
    app->menu()->close();
    ASSERT_TRUE(eventually([&] { return !app->menu()->isVisible(); }));

    if (!desktops)
        return;
    const std::uint32_t here = *currentDesktop();
    const std::uint32_t elsewhere = here == 0 ? 1 : 0;
    for (const std::uint32_t desktop : {elsewhere, here}) {
        ASSERT_TRUE(xdotool(tap));
        ASSERT_TRUE(xdotool({"set_desktop", QString::number(desktop)}));
        ASSERT_TRUE(eventually([&] { return currentDesktop() == desktop; }));
        EXPECT_TRUE(settlesOn([&] { return desktopOf(pet()) == everyDesktop && viewable(pet()); }))
            << "on desktop " << desktopOf(pet()).value_or(99);
    }
    EXPECT_EQ(pet()->pos(),
              QPoint(300, 250 + QGuiApplication::screens().front()->geometry().top()));

    // A real drag held across a desktop switch: a window manager that takes the window
    // being moved along to the new desktop (openbox) leaves the pet on that one alone.
    ASSERT_TRUE(xdotool({"mousemove", x, y, "mousedown", "1", "mousemove",
                         QString::number(at->x() + 40), QString::number(at->y() + 30)}));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({"set_desktop", QString::number(elsewhere)}));
    ASSERT_TRUE(eventually([&] { return currentDesktop() == elsewhere; }));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    EXPECT_TRUE(settlesOn([&] { return desktopOf(pet()) == everyDesktop && viewable(pet()); }))
        << "on desktop " << desktopOf(pet()).value_or(99) << " after a drag across desktops";
    ASSERT_TRUE(xdotool({"set_desktop", QString::number(here)}));
}

TEST_F(StackingTest, WithoutAWindowManagerANewWindowMapsBelowThePinnedPet) {
    if (windowManager() != "none")
        GTEST_SKIP() << "a window manager keeps the levels itself";
    seed();
    launch({"--pet-position", "300", "250"});
    ASSERT_TRUE(eventually([&] { return shownOnScreen(pet()); }));
    ASSERT_TRUE(app->pinned());
    // Another program's window over the pet, on a connection of its own.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t window = xcb_generate_id(other);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const std::uint32_t white[] = {screen->white_pixel};
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, screen->root, 250, 200, 400, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, white);
    xcb_map_window(other, window);
    xcb_flush(other);
    EXPECT_TRUE(settlesOn([&] { return stackedAbove(idOf(pet()), window); }))
        << "the new window covers the pinned pet";
    // Raised later, it still ends below.
    const std::uint32_t raise[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(other, window, XCB_CONFIG_WINDOW_STACK_MODE, raise);
    xcb_flush(other);
    EXPECT_TRUE(settlesOn([&] { return stackedAbove(idOf(pet()), window); }))
        << "the raised window covers the pinned pet";
    // An unpinned pet is an ordinary window.
    app->pin();
    xcb_configure_window(other, window, XCB_CONFIG_WINDOW_STACK_MODE, raise);
    xcb_flush(other);
    EXPECT_TRUE(settlesOn([&] { return stackedAbove(window, idOf(pet())); }));
    xcb_disconnect(other);
}

// --- typing replaces the wage
// ----------------------------------------------------------------------

TEST_F(StackingTest, TypingAfterPresentReplacesTheWage) {
    seed();
    launch({"--show-settings"});
    QLineEdit* wage = app->salaryController().wage();
    ASSERT_TRUE(eventually(
        [&] { return KeyDriver::isKeyWindow(settings()) && QApplication::focusWidget() == wage; }));
    ASSERT_EQ(wage->text(), QStringLiteral("800.00"));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "999"}));
    EXPECT_TRUE(eventually([&] { return wage->text() == QStringLiteral("999"); }))
        << wage->text().toStdString();

    // Present again from another field: the focus moves back and the text is replaced.
    // The presentation's deferred second activation may still put the focus back into
    // the wage field: move it until it stays in the end field.
    QLineEdit* end = app->salaryController().end();
    ASSERT_TRUE(settlesOn([&] {
        if (QApplication::focusWidget() != end)
            end->setFocus(Qt::OtherFocusReason);
        return QApplication::focusWidget() == end;
    }));
    app->showSalarySettings();
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == wage; }));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "7"}));
    EXPECT_TRUE(eventually([&] { return wage->text() == QStringLiteral("7"); }))
        << wage->text().toStdString();
}

} // namespace
} // namespace furrowkin
