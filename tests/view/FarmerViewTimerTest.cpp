#include "FarmerViewSupport.h"
#include "RenderSupport.h"
#include "model/FishingSample.h"
#include "view/AnimationSchedule.h"

#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin::test {
namespace {

/// The three ways the pet can be off screen.
struct OffScreen {
    const char* name;
    bool window;
    bool visible;
    bool hidden;
};

constexpr OffScreen offScreenCases[] = {
    {"no window", false, true, false},
    {"window not visible", true, false, false},
    {"application hidden", true, true, true},
};

TEST_F(PetViewTest, ResumingTwiceKeepsOneTimer) {
    view->resumeTimers();
    view->resumeTimers();
    EXPECT_EQ(view->activeTimerCount(), 1);
    EXPECT_EQ(view->findChildren<QTimer*>().size(), 1);
    const QTimer* timer = view->findChild<QTimer*>();
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot()) << "each tick arms it for the next key change";
    EXPECT_LE(timer->interval(), FarmerView::maximumTickMilliseconds);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);

    view->stopTimers();
    view->stopTimers();
    EXPECT_EQ(view->activeTimerCount(), 0);
}

TEST_F(PetViewTest, ResumeOffScreenStartsNothingAndKeepsTheLabel) {
    for (const OffScreen& c : offScreenCases) {
        SCOPED_TRACE(c.name);
        facts = {};
        const auto refreshedAt = view->lastSalaryRefreshDate();
        facts.window = c.window;
        facts.visible = c.visible;
        facts.hidden = c.hidden;
        advance(3.5);
        view->resumeTimers();
        EXPECT_EQ(view->activeTimerCount(), 0);
        EXPECT_EQ(view->lastSalaryRefreshDate(), refreshedAt);
    }
}

TEST_F(PetViewTest, TickStopsTheTimerOnceThePetIsOffScreen) {
    for (const OffScreen& c : offScreenCases) {
        SCOPED_TRACE(c.name);
        facts = {};
        view->resumeTimers();
        ASSERT_EQ(view->activeTimerCount(), 1);
        const auto redraws = view->redrawRequestCount();
        facts.window = c.window;
        facts.visible = c.visible;
        facts.hidden = c.hidden;
        advance(0.5);
        view->updateAnimation();
        EXPECT_EQ(view->activeTimerCount(), 0);
        EXPECT_EQ(view->redrawRequestCount(), redraws);
    }
}

TEST_F(PetViewTest, StyleSwitchKeepsTheTimerCountAndRestartsBothClocks) {
    struct Case {
        const char* name;
        bool running;
        bool hidden;
        const char* style;
    };
    const Case cases[] = {
        {"running, to fishing", true, false, "fishing"},
        {"running, same style again", true, false, "farm"},
        {"stopped while hidden", false, true, "fishing"},
        {"stopped while shown", false, false, "fishing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts = {};
        view = makeView(SalarySettings::default_, "farm");
        if (c.running)
            view->resumeTimers();
        facts.hidden = c.hidden;
        advance(7.3);
        view->updateAnimation();
        view->setPreviewAge(0.2);
        view->setPreviewFishingElapsed(3.0);
        facts.contentSizeCalls = 0;

        view->setSelectedStyle(c.style);

        EXPECT_EQ(view->selectedStyle(), c.style);
        EXPECT_EQ(view->activeTimerCount(), c.running ? 1 : 0);
        EXPECT_EQ(view->findChildren<QTimer*>().size(), 1);
        EXPECT_EQ(view->motion().enteredAt, uptime);
        EXPECT_EQ(view->motion().frame, 0);
        EXPECT_FALSE(view->motion().impactTime);
        EXPECT_EQ(view->fishing().enteredAt, wall);
        EXPECT_FALSE(view->previewAge());
        EXPECT_FALSE(view->previewFishingElapsed());
        EXPECT_EQ(facts.contentSizeCalls, 1);
        EXPECT_EQ(facts.contentSize, QSize(260, 250));
        // A running timer ticks at once on the new scene; a stopped one leaves no key.
        if (c.running) {
            EXPECT_TRUE(view->lastRenderKey().starts_with(std::string(c.style) + ":0:"));
        } else {
            EXPECT_EQ(view->lastRenderKey(), "");
        }
    }
}

TEST_F(PetViewTest, StyleSwitchWithoutWindowLeavesTheWindowSizeAlone) {
    facts.window = false;
    facts.contentSizeCalls = 0;
    view->setSelectedStyle("fishing");
    EXPECT_EQ(facts.contentSizeCalls, 0);
}

TEST_F(PetViewTest, ShowingAgainRecomputesTheLabelAtThatMoment) {
    view->resumeTimers();
    facts.visible = false;
    view->stopTimers();
    advance(0.4); // still in the same wall-clock second as the last refresh
    facts.visible = true;
    view->resumeTimers();
    EXPECT_EQ(view->activeTimerCount(), 1);
    EXPECT_EQ(view->lastSalaryRefreshDate(), wall);
}

TEST_F(PetViewTest, SettingsShowTheirLabelAtOnceWithinTheSecond) {
    // 13:00 Beijing time: 350 a day from 10:00 to 20:00 has earned 105.
    ASSERT_EQ(view->displayedSalaryLabel(), "已赚 105.00 rmb");
    const auto redraws = view->redrawRequestCount();

    view->setSalarySettings(SalarySettings{0, 600, 1200});
    EXPECT_EQ(view->displayedSalaryLabel(), "已赚 0.00 rmb");
    view->setSalarySettings(SalarySettings::default_);
    EXPECT_EQ(view->displayedSalaryLabel(), "已赚 105.00 rmb");
    EXPECT_EQ(view->redrawRequestCount(), redraws + 2);

    // An equal value still recomputes and redraws, within the same second.
    wall += 0.5;
    view->setSalarySettings(SalarySettings::default_);
    EXPECT_EQ(view->lastSalaryRefreshDate(), wall);
    EXPECT_EQ(view->redrawRequestCount(), redraws + 3);
    EXPECT_EQ(view->salarySettings(), SalarySettings::default_);
}

TEST_F(PetViewTest, TwoTicksInOneSecondComputeTheLabelOnce) {
    view->resumeTimers();
    const Instant second = std::floor(wall) + 1;
    wall = second + 0.1;
    view->updateAnimation();
    ASSERT_EQ(view->lastSalaryRefreshDate(), second + 0.1);
    wall = second + 0.9;
    view->updateAnimation();
    EXPECT_EQ(view->lastSalaryRefreshDate(), second + 0.1);
    wall = second + 1.0;
    view->updateAnimation();
    EXPECT_EQ(view->lastSalaryRefreshDate(), second + 1.0);
}

TEST_F(PetViewTest, BeforeTheEpochTheSecondTruncatesTowardZero) {
    // -0.5 and 0.4 both lie in second 0; -1.2 lies in second -1.
    wall = -0.5;
    view->refresh();
    wall = 0.4;
    view->refresh();
    EXPECT_EQ(view->lastSalaryRefreshDate(), -0.5);
    wall = -1.2;
    view->refresh();
    EXPECT_EQ(view->lastSalaryRefreshDate(), -1.2);
}

TEST_F(PetViewTest, TicksWithinOneFarmFrameDoNotRedraw) {
    view->resumeTimers();
    const auto redraws = view->redrawRequestCount();
    for (double t : {0.03, 0.06, 0.09, 0.1199}) {
        uptime = view->motion().enteredAt + t;
        view->updateAnimation();
    }
    EXPECT_EQ(view->redrawRequestCount(), redraws);
    uptime = view->motion().enteredAt + 0.12;
    view->updateAnimation();
    EXPECT_EQ(view->redrawRequestCount(), redraws + 1);
    EXPECT_EQ(view->lastRenderKey(), "farm:1:已赚 105.00 rmb");
}

TEST_F(PetViewTest, RenderKeyIsStylePhaseAndLabel) {
    struct Case {
        const char* style;
        double elapsed; // seconds after the scene was entered
        const char* key;
    };
    // After 20:00 the whole day wage of 12.34 shows.
    const Case cases[] = {
        {"farm", 0.40, "farm:3:已赚 12.34 rmb"},
        // The "+1" rises: the phase follows the uptime at 30 per second.
        {"farm", 0.51, "farm:30015:已赚 12.34 rmb"},
        {"fishing", 7.6, "fishing:15:已赚 12.34 rmb"},
        {"fishing", 20.11, "fishing:603:已赚 12.34 rmb"},
        // The reward still shows in the first 0.2 s of waiting.
        {"fishing", 21.11, "fishing:633:已赚 12.34 rmb"},
        {"fishing", 21.3, "fishing:42:已赚 12.34 rmb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.elapsed));
        uptime = 1000.0;
        wall = novemberThirdOnePm + 8 * 3600;
        view = makeView(SalarySettings{12.34, 600, 1200}, c.style);
        advance(c.elapsed);
        view->updateAnimation();
        EXPECT_EQ(view->lastRenderKey(), c.key);
    }
}

TEST_F(PetViewTest, EveryStrikeDrawsItsRewardOnTheSameStepsFromTheStrike) {
    // The age drawn is whole 1/30 s steps from the strike (at 0.48 s of each loop), so
    // every strike's frames are the same; the key moves on those steps too.
    struct Case {
        double intoReward; // seconds after the strike
        int step;
    };
    const Case cases[] = {{0.0, 0}, {0.0333, 0}, {1.0 / 30, 1}, {0.25, 7}, {0.5999, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intoReward);
        std::vector<std::string> keys;
        view = makeView(SalarySettings{0, 600, 1200});
        const double entry = uptime;
        for (int loop = 0; loop < 2; ++loop) {
            uptime = entry + loop * HoeAnimation::cycleDuration + 0.48 + c.intoReward;
            view->updateAnimation();
            ASSERT_TRUE(view->feedbackAge().has_value());
            EXPECT_DOUBLE_EQ(*view->feedbackAge(), c.step / 30.0);
            keys.push_back(view->lastRenderKey());
        }
        // One loop later, the key's phase is 0.96 s (29 steps of 1/30 s) on.
        EXPECT_NE(keys[0], keys[1]);
    }
}

TEST_F(PetViewTest, EveryCatchDrawsThePicturesOfItsStepsMomentsAsAPreviewShowsThem) {
    // Anywhere within a 1/30 s step of a catch or its reward, the pond shows the picture
    // of the step's moment counted from the catch's start, which a preview of that
    // moment shows too. The ripples start each loop one shift on: every third loop's
    // catch draws the same pictures again.
    view = makeView(SalarySettings{0, 600, 1200}, "fishing");
    const Instant entry = wall;
    std::unique_ptr<FarmerView> preview = makeView(SalarySettings{0, 600, 1200}, "fishing");
    std::map<std::pair<int, std::int64_t>, QImage> pictures;
    const auto picture = [&](int loop, std::int64_t step) -> const QImage& {
        return pictures[std::make_pair(loop, step)];
    };
    for (const int loop : {1, 2, 4}) {
        for (std::int64_t step = 0; step < AnimationSchedule::catchSteps; ++step) {
            const double moment = loop * FishingSample::interval + double(step) / 30;
            preview->setPreviewFishingElapsed(moment);
            const QImage expected = renderPet(preview->petState());
            // The last step is cut short by the reward's end, half a step on.
            for (const double within : {0.0, 0.4}) {
                SCOPED_TRACE(testing::Message()
                             << "loop " << loop << ", step " << step << " + " << within);
                wall = entry + moment + within / 30;
                view->updateAnimation();
                ASSERT_TRUE(renderPet(view->petState()) == expected);
            }
            pictures[std::make_pair(loop, step)] = expected;
        }
    }
    int ripplesDiffer = 0;
    for (std::int64_t step = 0; step < AnimationSchedule::catchSteps; ++step) {
        EXPECT_TRUE(picture(4, step) == picture(1, step)) << "step " << step;
        ripplesDiffer += picture(2, step) != picture(1, step);
    }
    EXPECT_EQ(ripplesDiffer, AnimationSchedule::catchSteps);
}

TEST_F(PetViewTest, RedrawRateFollowsTheRenderKey) {
    struct Case {
        const char* name;
        const char* style;
        double from; // seconds after entry
        double to;
        double dayWage;
        int redraws;
    };
    // A wage of 86340 over 23 h 59 min earns one yuan a second, so the label changes
    // at every wall-clock second; 0 keeps it still.
    const Case cases[] = {
        {"farm before the first strike: a frame every 0.12 s", "farm", 0.0, 0.48, 0, 4},
        {"farm while the \"+1\" rises: 30 a second", "farm", 0.48, 1.08, 0, 18},
        {"farm, strike and the rest of the loop", "farm", 0.0, 1.44, 0, 4 + 18 + 3},
        {"fishing while the line waits: 2 a second", "fishing", 1.01, 19.0, 0, 36},
        {"fishing waits, label changes every second", "fishing", 1.01, 19.0, 86340, 36 + 18},
        {"fishing catch and reward: 30 a second", "fishing", 20.0, 21.25, 0, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uptime = 1000.0;
        // A quarter second past the wall-clock second, so that label changes and
        // fishing phases never fall on the same tick.
        wall = novemberThirdOnePm + 0.25;
        view = makeView(SalarySettings{c.dayWage, 0, 1439}, c.style);
        const double entryUptime = uptime;
        const Instant entryWall = wall;
        // Ticks every 1/30 s, half a tick off the phase boundaries (a real timer is
        // never exactly on them), positioned from the entry so no rounding accumulates.
        const auto firstTick = static_cast<long>(std::ceil(c.from * 30 - 0.5));
        const auto lastTick = static_cast<long>(std::ceil(c.to * 30 - 0.5));
        const auto before = view->redrawRequestCount();
        for (long tick = firstTick; tick < lastTick; ++tick) {
            const double t = (static_cast<double>(tick) + 0.5) / 30.0;
            uptime = entryUptime + t;
            wall = entryWall + t;
            view->updateAnimation();
        }
        const auto counted = static_cast<int>(view->redrawRequestCount() - before);
        EXPECT_EQ(counted, c.redraws);
    }
}

TEST_F(PetViewTest, TheArmedTimerTicksAtEveryKeyChangeAndAtLeastOnceASecond) {
    struct Case {
        const char* name;
        const char* style;
        double from, to; // seconds after entry
        std::optional<double> frozenFishing;
    };
    const Case cases[] = {
        {"farm: frames, two strikes with their rising rewards", "farm", 0.0, 2.5, {}},
        {"fishing: the wait, a catch, its reward and the wait again", "fishing", 18.2, 22.0, {}},
        {"a fixed fishing moment: only the label moves", "fishing", 0.0, 4.0, 7.6},
    };
    struct Change {
        double at;
        std::string key;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double entryUptime = 1000.0;
        const Instant entryWall = novemberThirdOnePm + 0.25;
        const auto setClocks = [&](double t) {
            uptime = entryUptime + t;
            wall = entryWall + t;
        };
        // One yuan a second: the label changes at every wall-clock second.
        const auto make = [&] {
            setClocks(0);
            auto made = makeView(SalarySettings{86340, 0, 1439}, c.style);
            if (c.frozenFishing)
                made->setPreviewFishingElapsed(c.frozenFishing);
            return made;
        };
        const auto changesOf = [](FarmerView& v, std::vector<Change>& into, double t) {
            if (into.empty() || into.back().key != v.lastRenderKey())
                into.push_back({t, v.lastRenderKey()});
        };

        // What a tick every millisecond sees.
        std::vector<Change> fine;
        view = make();
        for (int ms = int(c.from * 1000); ms < int(c.to * 1000); ++ms) {
            setClocks(ms / 1000.0);
            view->updateAnimation();
            changesOf(*view, fine, ms / 1000.0);
        }

        // The armed timer, its ticks taken at the moments it asks for.
        std::vector<Change> armed;
        view = make();
        int ms = int(c.from * 1000);
        double t = ms / 1000.0;
        setClocks(t);
        view->resumeTimers();
        ASSERT_EQ(view->activeTimerCount(), 1);
        changesOf(*view, armed, t);
        int ticks = 0;
        while (true) {
            const int wait = view->nextTickMilliseconds();
            ASSERT_GE(wait, 1);
            ASSERT_LE(wait, FarmerView::maximumTickMilliseconds);
            ms += wait;
            t = ms / 1000.0;
            if (ms >= int(c.to * 1000))
                break;
            setClocks(t);
            view->updateAnimation();
            changesOf(*view, armed, t);
            ++ticks;
        }
        const auto listed = [](const std::vector<Change>& changes) {
            std::string text;
            for (const Change& change : changes)
                text += std::to_string(change.at) + " " + change.key + "\n";
            return text;
        };
        ASSERT_EQ(armed.size(), fine.size()) << "armed:\n"
                                             << listed(armed) << "every millisecond:\n"
                                             << listed(fine);
        for (std::size_t i = 0; i < fine.size(); ++i) {
            EXPECT_EQ(armed[i].key, fine[i].key) << i;
            // Each change is seen within the millisecond the key changes in.
            EXPECT_NEAR(armed[i].at, fine[i].at, 0.0015) << i << " " << fine[i].key;
        }
        // Hardly a tick is spent on a key that did not change.
        EXPECT_LE(ticks, int(armed.size()) + 3);
        view->stopTimers();
    }
}

TEST_F(PetViewTest, TimerTicksThroughTheEventLoopAndDiesWithTheView) {
    view->resumeTimers();
    const auto redraws = view->redrawRequestCount();
    // Real ticks over the fake clocks: a tick within a second sees the next frame.
    advance(0.12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->redrawRequestCount() > redraws; },
                                3 * FarmerView::maximumTickMilliseconds));

    QPointer<QTimer> timer = view->findChild<QTimer*>();
    ASSERT_FALSE(timer.isNull());
    view.reset();
    EXPECT_TRUE(timer.isNull());
    QTest::qWait(2 * FarmerView::tickMilliseconds); // nothing left to tick
}

/// The real window facts over a shown window under the offscreen platform.
TEST(PetViewWindow, TimerFollowsTheRealWindow) {
    QWidget window;
    window.resize(260, 250);
    auto* view = new FarmerView(QRect(0, 0, 260, 250), SalarySettings::default_, &window);

    view->resumeTimers();
    EXPECT_EQ(view->activeTimerCount(), 0) << "a window that is not shown starts nothing";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->resumeTimers();
    EXPECT_EQ(view->activeTimerCount(), 1);

    window.hide();
    // The next tick comes at the next key change, within a second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->activeTimerCount() == 0; },
                                2 * FarmerView::maximumTickMilliseconds))
        << "the tick stops itself once hidden";

    window.show();
    view->resumeTimers();
    ASSERT_EQ(view->activeTimerCount(), 1);
    window.resize(100, 100);
    view->setSelectedStyle("fishing");
    EXPECT_EQ(window.size(), QSize(260, 250));
    EXPECT_EQ(view->activeTimerCount(), 1);

    // Taken out of its window, the view stops; the window no longer owns it.
    view->setParent(nullptr);
    EXPECT_EQ(view->activeTimerCount(), 0);
    delete view;
}

TEST_F(PetViewTest, LeftPressDragsTheWindowAndRightPressPopsUpTheMenu) {
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 200));
    EXPECT_EQ(facts.drags, 1);

    QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(facts.drags, 1);

    QMenu menu;
    menu.addAction("显示桌宠");
    view->setMenu(&menu);
    EXPECT_EQ(view->menu(), &menu);
    QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(menu.isVisible());
    menu.close();

    facts.window = false;
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 200));
    EXPECT_EQ(facts.drags, 1);
}

TEST_F(PetViewTest, MenuThatIsDeletedIsForgotten) {
    auto* menu = new QMenu;
    view->setMenu(menu);
    delete menu;
    EXPECT_EQ(view->menu(), nullptr);
    QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
}

TEST_F(PetViewTest, ViewAcceptsFocusAndTakesItsFrame) {
    auto framed = std::make_unique<FarmerView>(QRect(5, 7, 260, 250), SalarySettings::default_);
    EXPECT_EQ(framed->geometry(), QRect(5, 7, 260, 250));
    EXPECT_EQ(framed->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(framed->selectedStyle(), "farm");
    EXPECT_FALSE(framed->displayedSalaryLabel().empty());
    EXPECT_EQ(framed->activeTimerCount(), 0);
}

TEST_F(PetViewTest, HugeClockValuesStayDefined) {
    // Elapsed times far beyond any integer still give a key, not undefined behaviour.
    view->setSelectedStyle("fishing");
    view->setPreviewFishingElapsed(1e308);
    view->updateAnimation();
    EXPECT_TRUE(view->lastRenderKey().starts_with("fishing:9223372036854775807:"));
}

using PetViewDeathTest = PetViewTest;

TEST_F(PetViewDeathTest, InvalidSettingsOrStyleStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FarmerView(QRect(0, 0, 260, 250), SalarySettings{-1, 600, 1200}), "valid");
    EXPECT_DEATH(view->setSalarySettings(SalarySettings{10, 1200, 600}), "valid");
    EXPECT_DEATH(view->setSelectedStyle("garden"), "farm");
}

} // namespace
} // namespace furrowkin::test
