/*
 * Runs the program's shell in the test process on Qt's offscreen platform and checks it from
 * outside: which windows are visible, how many pets and timers exist, what the menu shows and what
 * reaches the settings store. A test usually writes its configuration first, then launches a
 * delegate, since launching decides between the setup window and a pet by what the store holds.
 * After that it acts through menu items, the settings controller or direct calls, and reads the
 * result back from the delegate or from a newly opened store. Requests to quit are only recorded
 * by a signal spy, so a test can go on to inspect the delegate after one. Tests that loop over
 * launches give each round a configuration folder of its own and destroy the delegate before that
 * folder goes.
 */
#include "app/AppDelegate.h"

#include "app/ForwardedRequestHandler.h"
#include "app/MenuHintBubble.h"
#include "app/PetWindow.h"
#include "diagnostics/DiagnosticRuns.h"
#include "diagnostics/KeyDriver.h"
#include "model/SalarySettings.h"
#include "platform/qt/ApplicationState.h"
#include "platform/qt/WindowLevel.h"
#include "platform/x11/X11Windows.h"
#include "settings/SalaryWindowController.h"
#include "support/ConfigHome.h"
#include "view/FarmerView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {
namespace {

using testing::ConfigHome;
using Policy = ApplicationState::Policy;

// A wage of 800 a day with the times in minutes after midnight: 540 is 9 * 60, or 09:00, and 1020
// is 17 * 60, or 17:00. Saving the texts "800", "09:00" and "17:00" must therefore load back as
// equal to this value.
const SalarySettings workday{800, 540, 1020};

/// One delegate launched over a private configuration folder, as the program would be.
class ShellTest : public ::testing::Test {
protected:
    // ApplicationState is one instance for the whole process, so a hidden flag or an accessory
    // policy left by one test would reach the next. The delegate is destroyed before both are put
    // back, so that it is no longer there when they change.
    void TearDown() override {
        app.reset();
        ApplicationState::instance().setHidden(false);
        ApplicationState::instance().setActivationPolicy(Policy::regular);
    }

    // Starts the delegate in a fixed order: diagnostics are attached and the quit spy is listening
    // before the launch step runs, because a diagnostic run may ask to quit during that step and
    // the request would otherwise go uncounted. Assigning to `app` builds the new delegate before
    // it destroys an old one, so a test that launches repeatedly resets `app` first to keep two
    // from existing at once.
    AppDelegate& launch(const QStringList& extra = {}) {
        QStringList arguments{QStringLiteral("furrowkin")};
        arguments += extra;
        app = std::make_unique<AppDelegate>(arguments);
        runs = std::make_unique<DiagnosticRuns>(*app);
        runs->attach();
        quits = std::make_unique<QSignalSpy>(app.get(), &AppDelegate::terminationRequested);
        app->applicationDidFinishLaunching();
        settle();
        return *app;
    }

    /// Lets the deferred start step (and the settings window's deferred step) run.
    static void settle() {
        // More than one pass, so that work which a deferred step itself defers also gets its turn
        // before the test looks at the result.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Has to run before launch() for the delegate to find the values. Without a style the
    // "petStyle" key is left unwritten, which is a different case from an unknown style. A failed
    // ASSERT here returns from this helper only: the test is marked as failed but its body goes
    // on.
    static void seed(const SalarySettings& settings, std::optional<std::string> style = {}) {
        auto store = openStandardStore();
        ASSERT_TRUE(settings.save(*store));
        if (style) {
            ASSERT_TRUE(store->setText("petStyle", *style));
        }
    }

    SalaryWindowController& controller() { return app->salaryController(); }
    // Asks whether a controller exists before reaching for it, so a run that never opened the
    // settings counts as not visible.
    bool settingsVisible() const {
        return app->hasSalaryController() && app->salaryController().window()->isVisible();
    }
    // Zero means either no pet or a pet whose timer is stopped. Tests that care about the
    // difference check petView() or petCreationCount() as well.
    int timers() const { return app->petView() ? app->petView()->activeTimerCount() : 0; }
    bool petVisible() const { return app->window() && app->window()->isVisible(); }
    // Reads from a store opened for this call rather than from the delegate, so it tells what was
    // written and not what is merely selected. It is empty while no style has been stored.
    std::optional<std::string> storedStyle() const { return openStandardStore()->text("petStyle"); }

    // Fills the fields and calls the save step directly, without a click on a button. The texts go
    // through the same reading as typed input, so times are written as hours and minutes, not as
    // the minute counts of SalarySettings.
    void fillAndSave(const char* wage, const char* start, const char* end) {
        controller().wage()->setText(QString::fromUtf8(wage));
        controller().start()->setText(QString::fromUtf8(start));
        controller().end()->setText(QString::fromUtf8(end));
        controller().saveSettings();
    }

    // The top-left corner that puts the pet window in the middle of the available area. Integer
    // rounding matters because positions are compared exactly: QRect::center() of an area spanning
    // 0 to 799 is 399, not 400.
    static QPoint centred() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return area.center() - QPoint(PetWindow::width / 2, PetWindow::height / 2);
    }

    // Declared first, so the private folder is in place before a delegate can be made and is
    // removed only after the other members are gone.
    ConfigHome home;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<DiagnosticRuns> runs;
    std::unique_ptr<QSignalSpy> quits;
};

// With nothing valid stored, launching must offer the setup window and create neither a pet nor
// its window. The cancel button reads as quit here, because leaving the setup ends the program;
// once a pet exists the same button reads as cancel. Launching alone must not create the settings
// file either.
TEST_F(ShellTest, WithoutConfigurationOnlyTheFirstUseWindowIsShown) {
    launch();
    EXPECT_EQ(app->petView(), nullptr);
    EXPECT_EQ(app->window(), nullptr);
    EXPECT_EQ(app->petCreationCount(), 0);
    EXPECT_TRUE(settingsVisible());
    EXPECT_EQ(controller().cancelButton()->text(), QStringLiteral("退出"));

    const QList<QAction*> items = app->menu()->actions();
    ASSERT_EQ(items.size(), 8);
    // Pin and both scenes are disabled; show/hide, settings and quit stay enabled.
    const bool enabled[] = {true, false, true, false, false, true, true, true};
    // The separators at positions 2 and 5 keep a slot in the array so that its indices match the
    // menu's; their values are not compared.
    for (int i = 0; i < 8; ++i) {
        if (!items[i]->isSeparator()) {
            EXPECT_EQ(items[i]->isEnabled(), enabled[i]) << i;
        }
    }
    // No scene is in use before there is a pet, so neither scene may carry a check.
    for (QAction* item : app->styleItems())
        EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(quits->count(), 0);
    EXPECT_FALSE(QFile::exists(home.standardFile()));
}

// Launched without a configuration, so the table shows the state before any pet: the pin is
// already checked although it has nothing to act on yet, and neither scene is.
TEST_F(ShellTest, StatusMenuHasTheEightEntriesInOrder) {
    launch();
    struct Entry {
        const char* title; // empty for a separator
        const char* data;
        bool checkable;
        bool checked;
        const char* shortcut;
    };
    const Entry expected[] = {
        {"显示 / 隐藏", "", false, false, ""},
        {"置顶", "", true, true, ""},
        {"", "", false, false, ""},
        {"池塘钓鱼", "fishing", true, false, ""},
        {"农民锄地", "farm", true, false, ""},
        {"", "", false, false, ""},
        {"薪资与时间设置\u2026", "", false, false, ""},
        {"退出 furrowkin", "", false, false, "Ctrl+Q"},
    };
    const QList<QAction*> items = app->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Entry& e = expected[i];
        QAction* item = items[static_cast<qsizetype>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(item->isSeparator(), *e.title == '\0');
        EXPECT_EQ(item->text(), QString::fromUtf8(e.title));
        // An item that was given no data holds an invalid QVariant, which converts to an empty
        // string and so matches the "" in the table.
        EXPECT_EQ(item->data().toString(), QString::fromUtf8(e.data));
        EXPECT_EQ(item->isCheckable(), e.checkable);
        EXPECT_EQ(item->isChecked(), e.checked);
        // The portable form is independent of language and platform, so the text can be compared
        // with a fixed "Ctrl+Q".
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText),
                  QString::fromUtf8(e.shortcut));
    }
    // The accessors must hand out the very actions in the menu, with fishing before farm. The
    // scene switch test picks its items by that order.
    EXPECT_EQ(app->pinItem(), items[1]);
    EXPECT_EQ((std::vector<QAction*>{items[3], items[4]}), app->styleItems());
    ASSERT_NE(app->status(), nullptr);
    EXPECT_EQ(app->status()->toolTip(), QStringLiteral("furrowkin"));
    EXPECT_EQ(app->status()->contextMenu(), app->menu());
}

TEST_F(ShellTest, ValidConfigurationStartsOnePetInTheStoredScene) {
    struct Case {
        std::optional<std::string> stored;
        std::string scene;
    };
    // Nothing stored and an unknown name such as "pond" both lead to the farm scene; only a known
    // name is followed.
    const Case cases[] = {{std::nullopt, "farm"}, {"fishing", "fishing"}, {"pond", "farm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(nothing)"));
        ConfigHome own;
        seed(workday, c.stored);
        launch();
        ASSERT_NE(app->petView(), nullptr);
        EXPECT_TRUE(petVisible());
        EXPECT_EQ(app->petCreationCount(), 1);
        EXPECT_EQ(timers(), 1);
        EXPECT_FALSE(settingsVisible());
        EXPECT_EQ(app->petView()->selectedStyle(), c.scene);
        EXPECT_EQ(app->petView()->salarySettings(), workday);
        EXPECT_EQ(app->petView()->menu(), app->menu());
        EXPECT_EQ(windowLevelOf(app->window()), windowLevel::floating);
        EXPECT_EQ(app->window()->pos(), centred());
        // Every item enabled, the pin on and exactly the scene in use checked.
        for (QAction* item : app->menu()->actions())
            EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        EXPECT_TRUE(app->pinItem()->isChecked());
        for (QAction* item : app->styleItems())
            EXPECT_EQ(item->isChecked(), item->data().toString().toStdString() == c.scene);
        // Starting again never makes a second pet or timer.
        app->startConfiguredPet();
        app->startConfiguredPet();
        EXPECT_EQ(app->petCreationCount(), 1);
        EXPECT_EQ(timers(), 1);
        // Ends this round's delegate while its folder still exists, and before the next round
        // launches another.
        app.reset();
    }
}

// The first save turns the setup into a running pet and changes the program's policy to accessory.
// A later save must reach that same view: the pointer is compared as well as the creation count,
// so a pet that was silently replaced would be noticed.
TEST_F(ShellTest, FirstSaveCreatesOnePetAndLaterSavesReuseIt) {
    launch();
    fillAndSave("800", "09:00", "17:00");
    ASSERT_NE(app->petView(), nullptr);
    FarmerView* first = app->petView();
    EXPECT_EQ(app->petCreationCount(), 1);
    EXPECT_TRUE(petVisible());
    EXPECT_EQ(timers(), 1);
    EXPECT_FALSE(settingsVisible());
    EXPECT_EQ(ApplicationState::instance().activationPolicy(), Policy::accessory);
    EXPECT_EQ(SalarySettings::loadValid(*openStandardStore()), workday);
    EXPECT_TRUE(app->pinItem()->isEnabled());

    const Instant fixed = 1793682000; // 2026-11-03 13:00 in Beijing
    // The clock is fixed before the second save, so the label that follows from the new wage does
    // not depend on when the test runs.
    first->setSalaryDateProvider([fixed] { return fixed; });
    app->showSalarySettings();
    // The reopened window shows the stored wage with two decimals, whatever form it was typed in.
    EXPECT_EQ(controller().wage()->text(), QStringLiteral("800.00"));
    fillAndSave("500", "09:00", "17:00");
    EXPECT_EQ(app->petView(), first);
    EXPECT_EQ(app->petCreationCount(), 1);
    EXPECT_EQ(timers(), 1);
    // At 13:00, 240 of the 480 minutes between 09:00 and 17:00 have passed, so the new wage gives
    // 500 * 240 / 480 = 250.00. The old wage of 800 would give 400.00, so the label also proves
    // that the running pet took over the new settings.
    EXPECT_EQ(first->displayedSalaryLabel(), "已赚 250.00 rmb");
    EXPECT_EQ(SalarySettings::loadValid(*openStandardStore())->dayWage, 500);
}

TEST_F(ShellTest, StoreThatCannotBeWrittenShowsTheFailureAndMakesNoPet) {
    // The store's folder cannot be created where a regular file stands.
    QFile blocker(home.path() + "/plotbench");
    // The file only has to exist; it stays empty. A file in the folder's place makes creating the
    // folder fail even for a user whom permissions would not stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    launch();
    fillAndSave("800", "09:00", "17:00");
    EXPECT_EQ(controller().errorLabel()->text().toStdString(), AppDelegate::saveFailure);
    EXPECT_TRUE(settingsVisible());
    EXPECT_EQ(app->petView(), nullptr);
    EXPECT_EQ(app->petCreationCount(), 0);
    // The failed save must leave no trace in memory either: the session holds no settings, the
    // window stays open with its message and the program does not quit.
    EXPECT_FALSE(app->session().settings().has_value());
    EXPECT_EQ(quits->count(), 0);
}

// All three ways out of the first setup must end alike. A count of exactly one also rules out a
// way that asks to quit twice.
TEST_F(ShellTest, AbandonedFirstUseSetupEndsTheProgramAndStoresNothing) {
    struct Case {
        const char* name;
        void (*abandon)(SalaryWindowController&);
    };
    const Case cases[] = {
        {"cancel", [](SalaryWindowController& c) { c.cancelSettings(); }},
        {"escape", [](SalaryWindowController& c) { KeyDriver::sendEscape(c.window()); }},
        {"close", [](SalaryWindowController& c) { c.window()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHome own;
        launch();
        // Leaves an entry typed but unsaved, so the missing settings file shows that abandoning
        // does not store what is in the fields.
        controller().wage()->setText(QStringLiteral("800"));
        c.abandon(controller());
        ASSERT_EQ(quits->count(), 1);
        EXPECT_EQ(quits->front().at(0).toInt(), 0);
        EXPECT_EQ(app->petView(), nullptr);
        EXPECT_FALSE(QFile::exists(own.standardFile()));
        app.reset();
    }
}

// The counterpart of the abandoned first setup: once a pet exists, leaving the window by
// cancelling or by closing must neither quit nor disturb the pet, and the typed 999 must not
// replace the stored 800.
TEST_F(ShellTest, LeavingTheEditingWindowKeepsThePetRunning) {
    seed(workday);
    launch({QStringLiteral("--show-settings")});
    ASSERT_NE(app->petView(), nullptr);
    EXPECT_TRUE(settingsVisible());
    EXPECT_EQ(controller().cancelButton()->text(), QStringLiteral("取消"));
    controller().wage()->setText(QStringLiteral("999"));
    controller().cancelSettings();
    app->showSalarySettings();
    controller().window()->close();
    EXPECT_EQ(quits->count(), 0);
    EXPECT_EQ(app->petCreationCount(), 1);
    EXPECT_EQ(timers(), 1);
    EXPECT_EQ(SalarySettings::loadValid(*openStandardStore()), workday);
}

// What counts is how much of the drawn farmer is on a screen, not how much of the window. With a
// third of his width visible he is fetched back to the centre; with two thirds he stays where he
// is. The exact limit between the two is left open here.
TEST_F(ShellTest, PetOffEveryScreenComesBackCentredOnThePrimaryScreen) {
    seed(workday);
    launch();
    ASSERT_NE(app->window(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The farmer is drawn inside a transparent margin of the window.
    const QRect drawn = app->window()->drawnBounds();
    // Both sides need a transparent margin, or the case that leaves only the margin on screen
    // would test nothing.
    ASSERT_GT(drawn.left(), 0);
    ASSERT_LT(drawn.right(), PetWindow::width - 1);
    // The window's left part on the screen's right edge, `shown` columns of the drawn box on it.
    const auto atRightEdge = [&](int shown) {
        // Column screen.right() + 1 is the first one past the screen, and drawn.left() turns a
        // farmer position into a window position. On a screen spanning 0 to 799 with drawn.left()
        // at 30 and 20 columns shown, the window goes to 800 - 30 - 20 = 750, so the farmer starts
        // at 780 and covers columns 780 to 799 of the screen.
        return QPoint(screen.right() + 1 - drawn.left() - shown, screen.top() + 40);
    };
    const struct {
        const char* name;
        QPoint at;
        QPoint expected;
    } cases[] = {
        {"far right and below", screen.bottomRight() + QPoint(500, 500), centred()},
        {"far left and above", screen.topLeft() - QPoint(2000, 2000), centred()},
        {"only the transparent margin on screen", atRightEdge(0), centred()},
        {"a third of the drawn part on screen", atRightEdge(drawn.width() / 3), centred()},
        {"two thirds of the drawn part on screen", atRightEdge(drawn.width() * 2 / 3),
         atRightEdge(drawn.width() * 2 / 3)},
        {"on screen", screen.topLeft() + QPoint(40, 60), screen.topLeft() + QPoint(40, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case places the window itself, so the cases do not depend on where the one before
        // left it. The screen change is then reported by a direct call, as the offscreen screens
        // do not change.
        app->window()->move(c.at);
        app->screensChanged();
        EXPECT_EQ(app->window()->pos(), c.expected);
    }
}

TEST_F(ShellTest, LeavingTheSettingsWithoutATrayShowsAHiddenPet) {
    // The offscreen platform has no tray: the pet is then the only way to the menu.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    const struct {
        const char* name;
        std::function<void(SalaryWindowController&)> leave;
    } ways[] = {
        {"cancel", [](SalaryWindowController& c) { c.cancelSettings(); }},
        {"escape", [](SalaryWindowController& c) { KeyDriver::sendEscape(c.window()); }},
        {"close", [](SalaryWindowController& c) { c.window()->close(); }},
    };
    seed(workday);
    launch();
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        // Relies on the pet being visible at the start of each round: the launch provides that for
        // the first, and the previous way out, if it did its work, for the others. The toggle then
        // hides it.
        app->toggle();
        ASSERT_FALSE(petVisible());
        app->showSalarySettings();
        leave(controller());
        EXPECT_FALSE(settingsVisible());
        EXPECT_TRUE(petVisible());
        EXPECT_EQ(timers(), 1);
        EXPECT_EQ(quits->count(), 0);
    }
}

// Reopening does two things at once: it brings back the hidden pet with its single timer and
// presents the settings. It must reuse the existing pet instead of making another.
TEST_F(ShellTest, RelaunchShowsAHiddenPetAndPresentsTheSettings) {
    seed(workday);
    launch();
    app->toggle();
    ASSERT_FALSE(petVisible());
    app->reopen();
    EXPECT_TRUE(petVisible());
    EXPECT_EQ(timers(), 1);
    EXPECT_TRUE(settingsVisible());
    EXPECT_EQ(app->petCreationCount(), 1);
}

TEST_F(ShellTest, PetPositionPlacesTheTopLeftCornerOrIsIgnored) {
    // Where the farmer would be out of reach, he is put whole on the screen instead, at
    // the edges named (left, right, top) and where asked along the other axis.
    enum Edge { none = 0, leftEdge = 1, rightEdge = 2, topEdge = 4 };
    // One row per pair of option values. With no edges named, the window position is compared
    // exactly; otherwise the place of the drawn farmer is. The edges are bits, so 2 | 4 = 6 asks
    // for the right and the top edge together.
    struct Case {
        QStringList values;
        std::optional<QPoint> at; // none: centred, or pulled onto the screen
        int edges = none;
    };
    // Fractions become whole pixels: -12.5 gives -13, not a truncated -12, and 7.25 gives 7. A
    // missing, non-numeric or non-finite value drops the whole option, and 1e999 belongs there
    // because it is too large for a double. 1e308 is still finite, so it is accepted as a position
    // and pulled onto the screen, which requires limiting it before it becomes an int.
    const Case cases[] = {
        {{"40", "60"}, QPoint(40, 60)},
        {{"-12.5", "7.25"}, QPoint(-13, 7)},
        {{"40"}, std::nullopt},
        {{"forty", "60"}, std::nullopt},
        {{"40", "sixty"}, std::nullopt},
        {{"inf", "60"}, std::nullopt},
        {{"40", "nan"}, std::nullopt},
        {{"1e999", "60"}, std::nullopt},
        {{"-240", "100"}, std::nullopt, leftEdge},
        {{"1e308", "-1e308"}, std::nullopt, rightEdge | topEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.join(' ').toStdString());
        ConfigHome own;
        seed(workday);
        launch(QStringList{QStringLiteral("--pet-position")} + c.values);
        ASSERT_NE(app->window(), nullptr);
        if (c.edges == none) {
            EXPECT_EQ(app->window()->pos(), c.at.value_or(centred()));
        } else {
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            // drawnBounds() is relative to the window, so it is shifted by the window's position
            // to compare it with the screen. Only the farmer has to fit; the window's transparent
            // margin may reach past the edge.
            const QRect farmer = app->window()->drawnBounds().translated(app->window()->pos());
            EXPECT_TRUE(area.contains(farmer));
            if (c.edges & leftEdge) {
                EXPECT_EQ(farmer.left(), area.left());
            }
            if (c.edges & rightEdge) {
                EXPECT_EQ(farmer.right(), area.right());
            }
            if (c.edges & topEdge) {
                EXPECT_EQ(farmer.top(), area.top());
            } else {
                // Reached by the pair -240 and 100: the farmer is pulled in from the left, while
                // the height that was asked for stays untouched.
                EXPECT_EQ(app->window()->y(), 100);
            }
        }
        app.reset();
    }
}

// The same rule as for the command line option, reached through a request to a pet that is already
// running. A position out of reach is corrected and still answered as done, not refused.
TEST_F(ShellTest, AHandedOverPositionKeepsTheFarmerWithinReach) {
    seed(workday);
    launch();
    ASSERT_NE(app->window(), nullptr);
    ForwardedRequestHandler requests(*app, [this](const QString& path) {
        return DiagnosticRuns::writeJSON(runs->launchReport(), path);
    });
    const auto moveTo = [&](double x, double y) {
        ForwardedRequest request;
        request.kind = ForwardedRequest::Kind::petPosition;
        request.x = x;
        request.y = y;
        return requests.handle(request);
    };
    ASSERT_EQ(moveTo(40, 60), ForwardedRequest::Outcome::done);
    EXPECT_EQ(app->window()->pos(), QPoint(40, 60));
    // Off the left of every screen: the farmer comes back whole on the left edge.
    ASSERT_EQ(moveTo(-240, 100), ForwardedRequest::Outcome::done);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect farmer = app->window()->drawnBounds().translated(app->window()->pos());
    EXPECT_TRUE(area.contains(farmer));
    EXPECT_EQ(farmer.left(), area.left());
    EXPECT_EQ(app->window()->y(), 100);
}

/// The bubble that tells where the menu is, when it is on screen.
QWidget* shownMenuHint() {
    // Searches the top-level widgets of the whole process by object name. A hidden bubble is
    // skipped, so a null result does not tell whether it was hidden or destroyed.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(MenuHintBubble::windowName) &&
            widget->isVisible())
            return widget;
    return nullptr;
}

TEST_F(ShellTest, WithoutATrayThePetsFirstAppearanceSaysWhereTheMenuIs) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has a tray";
    struct Place {
        const char* what;
        QStringList position; // none: centred
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The second and third places put the pet near an edge or in a corner, where less room is left
    // beside it, so the bubble has to find a side on which it still fits whole.
    for (const Place& place :
         {Place{"centred", {}},
          Place{"at the right edge", {QString::number(area.right() - 200), "40"}},
          Place{"at the top left", {"0", "0"}}}) {
        SCOPED_TRACE(place.what);
        ConfigHome own;
        seed(workday);
        launch(place.position.isEmpty()
                   ? QStringList{}
                   : QStringList{QStringLiteral("--pet-position")} + place.position);
        ASSERT_TRUE(petVisible());
        settle();
        QWidget* hint = shownMenuHint();
        ASSERT_NE(hint, nullptr);
        const auto* label = qobject_cast<QLabel*>(hint);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), MenuHintBubble::text());
        // Beside the farmer, whole on the screen, and it never takes the focus.
        const QRect farmer = app->window()->drawnBounds().translated(app->window()->pos());
        // Compared with the drawn farmer and not with the window: the bubble may lie over the
        // transparent margin.
        EXPECT_FALSE(hint->frameGeometry().intersects(farmer));
        EXPECT_TRUE(area.contains(hint->frameGeometry()));
        EXPECT_TRUE(hint->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_NE(QApplication::activeWindow(), hint);
        app.reset();
        // shownMenuHint() looks through the whole process, so a bubble lingering from this round
        // could be mistaken for the one of the next.
        settle();
    }
}

TEST_F(ShellTest, TheMenuHintGoesWithThePetAndComesOncePerRun) {
    seed(workday);
    launch();
    settle();
    ASSERT_NE(shownMenuHint(), nullptr);
    // Dragging the pet takes the bubble along.
    const QPoint offset = shownMenuHint()->pos() - app->window()->pos();
    // A plain move stands in for the drag. The step is small, so the bubble should keep its side,
    // and its distance from the window must be the same afterwards.
    app->window()->move(app->window()->pos() + QPoint(-30, 20));
    settle();
    ASSERT_NE(shownMenuHint(), nullptr);
    EXPECT_EQ(shownMenuHint()->pos() - app->window()->pos(), offset);
    // Hiding the pet takes it away; showing the pet again does not bring it back.
    app->toggle();
    settle();
    EXPECT_EQ(shownMenuHint(), nullptr);
    app->toggle();
    settle();
    ASSERT_TRUE(petVisible());
    EXPECT_EQ(shownMenuHint(), nullptr);

    // In another run, a click on the bubble dismisses it.
    app.reset();
    ConfigHome own;
    seed(workday);
    launch();
    settle();
    QWidget* hint = shownMenuHint();
    ASSERT_NE(hint, nullptr);
    QTest::mouseClick(hint, Qt::LeftButton);
    // Checked straight after the click with no settle() between, so the bubble has to disappear
    // while the click is being handled.
    EXPECT_EQ(shownMenuHint(), nullptr);
    EXPECT_TRUE(petVisible());
}

// Builds an ordinary label with an equivalent style sheet and demands the same size and the same
// pixels from the bubble. Window flags, font, text format and margin are set alike first, because
// each can change the size or the drawing.
TEST_F(ShellTest, TheMenuHintLooksAsTheLabelOfItsStyleSheetWould) {
    seed(workday);
    launch();
    settle();
    auto* hint = qobject_cast<QLabel*>(shownMenuHint());
    ASSERT_NE(hint, nullptr);
    // Paper, ink and a one-pixel border, as Qt's style sheets draw them.
    QLabel styled(MenuHintBubble::text());
    styled.setWindowFlags(hint->windowFlags());
    styled.setFont(hint->font());
    styled.setTextFormat(Qt::PlainText);
    styled.setMargin(hint->margin());
    styled.setStyleSheet(QStringLiteral("QLabel { background: #FFF8E1; color: #3B2F24; "
                                        "border: 1px solid #8D6E4A; }"));
    styled.adjustSize();
    EXPECT_EQ(hint->size(), styled.size());
    const QImage drawn = hint->grab().toImage();
    EXPECT_EQ(drawn, styled.grab().toImage());
    // The mask drops the alpha byte. The corner pixel lies on the border and (4, 4) inside it on
    // the paper; checking the actual colours keeps two equally blank pictures from passing as a
    // match.
    EXPECT_EQ(drawn.pixel(0, 0) & 0xFFFFFFu, 0x8D6E4Au);
    EXPECT_EQ(drawn.pixel(4, 4) & 0xFFFFFFu, 0xFFF8E1u);
}

TEST_F(ShellTest, TimerRunsOnlyWhileThePetCanBeSeen) {
    seed(workday);
    launch();
    struct Step {
        const char* action;
        void (*run)(AppDelegate&);
        bool visible;
        int timers;
    };
    auto& state = ApplicationState::instance();
    (void)state;
    // The steps run in order on one pet, each starting from the state the previous one left.
    // Hiding the application stops the timer although the window still reports itself visible, and
    // unhiding it must not start the timer of a pet that was toggled off. Resuming twice must
    // still leave one timer.
    const Step steps[] = {
        {"toggle off", [](AppDelegate& a) { a.toggle(); }, false, 0},
        {"toggle on", [](AppDelegate& a) { a.toggle(); }, true, 1},
        {"app hidden", [](AppDelegate&) { ApplicationState::instance().setHidden(true); }, true, 0},
        {"app unhidden", [](AppDelegate&) { ApplicationState::instance().setHidden(false); }, true,
         1},
        {"toggle off", [](AppDelegate& a) { a.toggle(); }, false, 0},
        {"app hidden", [](AppDelegate&) { ApplicationState::instance().setHidden(true); }, false,
         0},
        {"app unhidden", [](AppDelegate&) { ApplicationState::instance().setHidden(false); }, false,
         0},
        {"toggle on", [](AppDelegate& a) { a.toggle(); }, true, 1},
        {"release", [](AppDelegate& a) { a.releaseAnimationResources(); }, true, 0},
        {"resume", [](AppDelegate& a) { a.petView()->resumeTimers(); }, true, 1},
        {"resume again", [](AppDelegate& a) { a.petView()->resumeTimers(); }, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        step.run(*app);
        EXPECT_EQ(petVisible(), step.visible);
        EXPECT_EQ(timers(), step.timers);
    }
    EXPECT_EQ(app->petCreationCount(), 1);
}

// With no pet to show or hide, toggling presents the setup window instead. The pointer taken
// before the window is dismissed shows that the same window comes back, however often the toggle
// is used.
TEST_F(ShellTest, ToggleWithoutPetPresentsTheOneSetupWindow) {
    launch();
    QWidget* window = controller().window();
    controller().dismiss();
    app->toggle();
    app->toggle();
    EXPECT_EQ(controller().window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->petView(), nullptr);
    app->pin(); // nothing to pin yet
    // Without a pet the call leaves the pin as it was, so the first pet will still start above
    // other windows.
    EXPECT_TRUE(app->pinned());
}

// Runs once on a shown and once on a hidden pet. Qt hides a widget when its window flags are
// replaced, so changing the level can easily alter visibility; the checks at the end of each round
// make sure that a shown pet is still shown and a hidden one still hidden.
TEST_F(ShellTest, PinMovesThePetBetweenFloatingAndNormalLevels) {
    seed(workday);
    launch();
    const struct { bool hideFirst; } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hideFirst ? "hidden" : "shown");
        if (c.hideFirst)
            app->toggle();
        EXPECT_EQ(windowLevelOf(app->window()), windowLevel::floating);
        // trigger() acts like a click in the menu: it flips the item's check and then emits the
        // signal. The item and pinned() have to agree afterwards.
        app->pinItem()->trigger();
        EXPECT_FALSE(app->pinned());
        EXPECT_FALSE(app->pinItem()->isChecked());
        EXPECT_EQ(windowLevelOf(app->window()), windowLevel::normal);
        EXPECT_FALSE(app->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        app->pinItem()->trigger();
        EXPECT_TRUE(app->pinItem()->isChecked());
        EXPECT_EQ(windowLevelOf(app->window()), windowLevel::floating);
        EXPECT_TRUE(app->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Pinning never shows a hidden pet nor starts its timer.
        EXPECT_EQ(petVisible(), !c.hideFirst);
        EXPECT_EQ(timers(), c.hideFirst ? 0 : 1);
    }
}

TEST_F(ShellTest, SceneSwitchKeepsTheTimerCountAndStoresTheChoice) {
    seed(workday);
    launch();
    QAction* fishing = app->styleItems()[0];
    QAction* farm = app->styleItems()[1];

    // The scene already in use: nothing is stored, the checks stay.
    farm->trigger();
    EXPECT_FALSE(storedStyle().has_value());
    // Choosing the scene already in use must not clear its check, which is what triggering a lone
    // checked action would do.
    EXPECT_TRUE(farm->isChecked());

    fishing->trigger();
    EXPECT_EQ(app->petView()->selectedStyle(), "fishing");
    EXPECT_EQ(timers(), 1);
    EXPECT_EQ(storedStyle(), "fishing");
    EXPECT_TRUE(fishing->isChecked());
    EXPECT_FALSE(farm->isChecked());

    // Switching while the pet is hidden stores the choice and moves the check at once but starts
    // no timer. The pet then appears in the new scene, with its one timer, when it is shown again.
    app->toggle();
    farm->trigger();
    EXPECT_EQ(timers(), 0);
    EXPECT_FALSE(petVisible());
    EXPECT_EQ(storedStyle(), "farm");
    EXPECT_TRUE(farm->isChecked());
    app->toggle();
    EXPECT_EQ(app->petView()->selectedStyle(), "farm");
    EXPECT_EQ(timers(), 1);
}

// Quit is the last menu entry. The timer must already be stopped when the request goes out; the
// delegate is still alive here, so a count of zero does not come from its destruction.
TEST_F(ShellTest, QuitStopsTheTimerAndEndsTheProgram) {
    seed(workday);
    launch();
    ASSERT_EQ(timers(), 1);
    app->menu()->actions().back()->trigger();
    ASSERT_EQ(quits->count(), 1);
    EXPECT_EQ(quits->front().at(0).toInt(), 0);
    EXPECT_EQ(timers(), 0);
}

TEST_F(ShellTest, DiagnosticRunUsesAPrivateSuiteAndRemovesIt) {
    seed(workday, "fishing");
    // Keeps the user's file byte by byte, so that any write by the diagnostic run shows up at the
    // end. The stored scene is fishing on purpose: a run that read this store would not start in
    // the farm scene.
    const QByteArray before = *testing::readAll(home.standardFile());
    const QString image = home.path() + "/pet.png";
    launch({QStringLiteral("--preview"), image});
    EXPECT_TRUE(app->isolated());
    ASSERT_TRUE(runs->testDomain().has_value());
    EXPECT_TRUE(runs->testDomain()->starts_with(DiagnosticRuns::testDomainPrefix));
    ASSERT_EQ(quits->count(), 1);
    EXPECT_EQ(quits->front().at(0).toInt(), 0);
    // The private store started empty: the default settings in the farm scene.
    ASSERT_NE(app->petView(), nullptr);
    EXPECT_EQ(app->petView()->selectedStyle(), "farm");
    EXPECT_EQ(app->petView()->salarySettings(), SalarySettings::default_);
    // The picture is made without the pet ever being left on screen, and by the time launch()
    // returns the private suite's files are gone again.
    EXPECT_FALSE(app->window()->isVisible());
    EXPECT_TRUE(QFile::exists(image));
    EXPECT_TRUE(home.suiteFiles().isEmpty());
    EXPECT_EQ(testing::readAll(home.standardFile()), before);
}

TEST_F(ShellTest, ProgrammingErrorsStopTheProgram) {
    // In this style the child process starts the test program afresh and runs up to the tested
    // statement, instead of carrying on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        QStringList arguments;
        StoreAccess stores;
        void (*act)(AppDelegate&);
        const char* message;
    };
    StoreAccess noSuites;
    // The suite factory yields a null store, as when a suite cannot be opened. An isolated run
    // must then stop rather than go on with another store.
    noSuites.suite = [](std::string_view) { return std::shared_ptr<KeyValueStore>(); };
    const Case cases[] = {
        {"isolated suite cannot be created",
         {"furrowkin", "--preview", "x.png"},
         noSuites,
         [](AppDelegate& a) { a.applicationDidFinishLaunching(); },
         "isolated key-value suite"},
        {"relaunch in place of an ordinary run",
         {"furrowkin"},
         StoreAccess{},
         [](AppDelegate& a) {
             a.applicationDidFinishLaunching();
             a.reloadTestSession();
         },
         "reloadTestSession"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The delegate is built inside the statement, so it lives and dies in the child process,
        // and directly rather than by launch(), because the case supplies its own store access.
        // The message is a pattern searched for in the child's error output, so a death for
        // another reason fails the case.
        EXPECT_DEATH(
            {
                AppDelegate delegate(c.arguments, c.stores);
                DiagnosticRuns diagnostics(delegate);
                diagnostics.attach();
                c.act(delegate);
            },
            c.message);
    }
}

// Without an X server the helpers must report that nothing was done, by false or an empty list,
// even when they are handed a real window.
TEST_F(ShellTest, OffscreenHasNoX11Connection) {
    seed(workday);
    launch();
    EXPECT_FALSE(x11::available());
    EXPECT_FALSE(x11::setOnAllWorkspaces(app->window()));
    EXPECT_TRUE(x11::onScreenFrontToBack({app->window()}).empty());
}

} // namespace
} // namespace furrowkin
