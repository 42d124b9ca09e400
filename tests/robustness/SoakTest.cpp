// A simulated day of the running program in process: the shell as launched, its pet on
// injected clocks ticking at 30 Hz, and a random stream of hides, shows, scene switches,
// application hides and unhides, saves and cancels in the settings window. After every
// step there is at most one pet, one timer and one settings window, the label is that
// of the current settings, and the number of live widgets and timers does not grow.

#include "PetClocks.h"
#include "RobustnessSupport.h"
#include "app/AppDelegate.h"
#include "app/PetWindow.h"
#include "model/SalarySettings.h"
#include "platform/qt/ApplicationState.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace furrowkin::robustness {
namespace {

class SoakTest : public ::testing::Test {
protected:
    ConfigHome home;
    ManualClocks clocks;
    std::unique_ptr<LaunchedShell> shell;
    std::mt19937 random{20261103};
    int saves = 0;

    AppDelegate& app() { return *shell->app; }
    FarmerView& pet() { return *app().petView(); }

    bool petShown() const { return shell->app->window()->isVisible(); }
    static bool appHidden() { return ApplicationState::instance().isHidden(); }

    /// Every QTimer the shell's objects own, the pet's animation timer among them.
    qsizetype liveTimers() {
        qsizetype n = app().findChildren<QTimer*>().size();
        n += app().window()->findChildren<QTimer*>().size();
        if (app().hasSalaryController())
            n += app().salaryController().window()->findChildren<QTimer*>().size();
        return n;
    }

    static qsizetype topLevelsTitled(const QString& title) {
        qsizetype n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowTitle() == title)
                ++n;
        return n;
    }
    static qsizetype petWindows() {
        qsizetype n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<PetWindow*>(widget))
                ++n;
        return n;
    }

    void checkInvariants(const char* step) {
        SCOPED_TRACE(step);
        ASSERT_NE(app().petView(), nullptr);
        ASSERT_EQ(app().petCreationCount(), 1);
        ASSERT_EQ(petWindows(), 1);
        ASSERT_LE(topLevelsTitled(SalaryWindowController::windowTitle()), 1);
        const int expected = petShown() && !appHidden() ? 1 : 0;
        ASSERT_EQ(pet().activeTimerCount(), expected);
        if (expected == 1) {
            ASSERT_TRUE(labelIsCurrent(pet(), clocks.wall));
        }
        ASSERT_EQ(pet().salarySettings(), app().session().settings());
    }

    /// A tick of the animation timer: delivered only while it runs.
    bool tick() {
        if (pet().activeTimerCount() != 1)
            return false;
        pet().updateAnimation();
        return true;
    }

    /// A random valid record, typed the way a user types it.
    void typeRandomSettings() {
        const int start = std::uniform_int_distribution<int>(0, 1400)(random);
        const int end = std::uniform_int_distribution<int>(start + 1, 1439)(random);
        const int cents = std::uniform_int_distribution<int>(0, 500000)(random);
        SalaryWindowController& controller = app().salaryController();
        controller.wage()->setText(QString::number(cents / 100) + "." +
                                   QString::number(cents % 100).rightJustified(2, '0'));
        controller.start()->setText(QString::fromStdString(SalarySettings::timeText(start)));
        controller.end()->setText(QString::fromStdString(SalarySettings::timeText(end)));
    }

    void randomStep() {
        switch (std::uniform_int_distribution<int>(0, 6)(random)) {
        case 0: // the menu's show / hide
            app().toggle();
            break;
        case 1:
            ApplicationState::instance().setHidden(true);
            break;
        case 2:
            ApplicationState::instance().setHidden(false);
            break;
        case 3: { // the other scene from the menu
            const auto& items = app().styleItems();
            for (QAction* item : items)
                if (item->data().toString().toStdString() != pet().selectedStyle()) {
                    item->trigger();
                    break;
                }
            break;
        }
        case 4: { // save new settings
            app().showSalarySettings();
            settle();
            typeRandomSettings();
            const auto typed = app().salaryController().validated();
            ASSERT_TRUE(typed.has_value());
            app().salaryController().saveSettings();
            ++saves;
            ASSERT_EQ(app().session().settings(), *typed);
            break;
        }
        case 5: { // edit, then cancel
            app().showSalarySettings();
            settle();
            typeRandomSettings();
            app().salaryController().cancelSettings();
            break;
        }
        case 6: { // a bad entry is refused and the window cancelled
            app().showSalarySettings();
            settle();
            const auto before = app().session().settings();
            app().salaryController().wage()->setText(QStringLiteral("1e308"));
            app().salaryController().saveSettings();
            ASSERT_TRUE(app().salaryController().window()->isVisible());
            ASSERT_EQ(app().session().settings(), before);
            app().salaryController().cancelSettings();
            break;
        }
        }
        settle();
        ASSERT_FALSE(app().salaryController().window()->isVisible());
    }
};

TEST_F(SoakTest, ADayOfTicksAndCommandsKeepsOnePetOneTimerAndNoGrowth) {
    ASSERT_TRUE((SalarySettings{800, 540, 1020}).save(*openStandardStore()));
    shell = std::make_unique<LaunchedShell>();
    ASSERT_NE(app().petView(), nullptr);
    clocks.attach(pet());
    pet().setSelectedStyle(pet().selectedStyle()); // the scene clocks restart on them
    // The settings window exists from its first use on; make it before counting.
    app().showSalarySettings();
    settle();
    app().salaryController().cancelSettings();
    settle();
    checkInvariants("start");

    const qsizetype widgets = QApplication::allWidgets().size();
    const qsizetype timers = liveTimers();
    ASSERT_EQ(timers, 1);

    // 24 h at 30 Hz, every tick (2.6 million), with a random command about every ten
    // minutes of simulated time.
    constexpr double tick30 = 1.0 / 30;
    constexpr int day = 24 * 3600;
    std::uniform_int_distribution<int> nextCommand(60, 1140);
    int commandAt = nextCommand(random);
    long ticks = 0;
    int steps = 0;
    for (int second = 0; second < day; ++second) {
        for (int k = 0; k < 30; ++k) {
            clocks.advance(tick30);
            ticks += tick() ? 1 : 0;
        }
        if (second == commandAt) {
            randomStep();
            if (HasFatalFailure())
                return;
            ++steps;
            commandAt += nextCommand(random);
            checkInvariants("after a command");
            if (HasFatalFailure())
                return;
            ASSERT_EQ(QApplication::allWidgets().size(), widgets);
            ASSERT_EQ(liveTimers(), timers);
        } else if (second % 600 == 0) {
            checkInvariants("on the tick");
            if (HasFatalFailure())
                return;
        }
    }
    // Back on screen at the end: one timer, the label of now.
    ApplicationState::instance().setHidden(false);
    if (!petShown())
        app().toggle();
    settle();
    checkInvariants("end");
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
    EXPECT_EQ(liveTimers(), timers);
    // The timer ran for a good part of the day.
    EXPECT_GT(ticks, 30L * day / 4);
    EXPECT_GT(steps, 100);
    EXPECT_GT(saves, 5);
    RecordProperty("ticks", static_cast<int>(ticks));
    RecordProperty("commands", steps);
}

} // namespace
} // namespace furrowkin::robustness
