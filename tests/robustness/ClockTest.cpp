// The wall clock set back and forward and the uptime jumping over a suspend while the
// pet runs: the label is right at the next tick and no reward is replayed.

#include "PetClocks.h"
#include "model/SalarySettings.h"
#include "view/FarmerView.h"

#include <gtest/gtest.h>
#include <memory>

namespace furrowkin::robustness {
namespace {

const SalarySettings workday{800, 540, 1020};

class PetClockTest : public ::testing::Test {
protected:
    ManualWindowFacts facts;
    ManualClocks clocks;
    std::unique_ptr<FarmerView> view;
    RewardCounter rewards;

    void start(std::string_view style) {
        view = std::make_unique<FarmerView>(QRect(0, 0, 260, 250), workday);
        view->setWindowFacts(facts);
        clocks.attach(*view);
        view->setSelectedStyle(style); // both scene clocks restart on the injected clocks
        rewards = RewardCounter();
        view->resumeTimers();
        ASSERT_EQ(view->activeTimerCount(), 1);
    }
    /// Ticks at 30 Hz for the given time on both clocks.
    void run(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 30) {
            clocks.advance(1.0 / 30);
            tick();
        }
    }
    void tick() {
        view->updateAnimation();
        rewards.observe(*view);
    }
};

struct WallJump {
    const char* name;
    double seconds;
};

const WallJump wallJumps[] = {
    {"back an hour", -3600},   {"forward a day", 86400}, {"back a day", -86400},
    {"forward an hour", 3600}, {"back a second", -1},    {"forward 40 s", 40},
};

TEST_F(PetClockTest, TheLabelFollowsAWallClockJumpAtTheNextTick) {
    for (std::string_view style : {"farm", "fishing"}) {
        for (const WallJump& jump : wallJumps) {
            SCOPED_TRACE(std::string(style) + ", " + jump.name);
            start(style);
            run(2);
            clocks.wall += jump.seconds;
            tick();
            EXPECT_EQ(view->amount(), workday.label(clocks.wall));
            EXPECT_EQ(view->lastSalaryRefreshDate(), clocks.wall);
            EXPECT_EQ(view->activeTimerCount(), 1);
            run(1.5);
            EXPECT_TRUE(labelIsCurrent(*view, clocks.wall));
        }
    }
}

TEST_F(PetClockTest, AWallClockJumpNeverReplaysCatches) {
    for (const WallJump& jump : wallJumps) {
        SCOPED_TRACE(jump.name);
        start("fishing");
        run(25); // one catch, its reward over
        ASSERT_EQ(rewards.count(), 1);
        clocks.wall += jump.seconds;
        tick();
        // A jump shows at most the one reward of the loop it lands in.
        EXPECT_LE(rewards.count(), 2);
        const int afterJump = rewards.count();
        run(19);
        // At most one further catch in the next loop of 20 s.
        EXPECT_LE(rewards.count(), afterJump + 1);
    }
}

TEST_F(PetClockTest, AHoeRewardIsNeverReplayedByAWallClockJump) {
    start("farm");
    run(3);
    const int before = rewards.count();
    for (const WallJump& jump : wallJumps) {
        clocks.wall += jump.seconds;
        tick();
    }
    // The farm scene runs on the uptime alone: the jumps add no reward.
    EXPECT_LE(rewards.count(), before + 1);
}

// Setting the wall clock back puts the moment before the fishing scene's entry; the
// wait begins afresh at the jump: one catch within the next loop, not an hour later.
TEST_F(PetClockTest, SettingTheWallClockBackRestartsTheFishingWait) {
    start("fishing");
    run(25);
    const int before = rewards.count();
    clocks.wall -= 3600;
    tick();
    run(FishingSample::interval + FishingSample::actionEnd + 0.5);
    EXPECT_EQ(rewards.count(), before + 1);
}

struct UptimeGap {
    const char* name;
    double landing; // where in the hoe loop of 0.96 s the tick after the gap falls
    int rewards;    // rewards that tick shows
};

/// Eight hours of suspend between two ticks, landing just after an impact (fresh: one
/// reward), long after one (stale: none), and on an impact itself.
const UptimeGap uptimeGaps[] = {
    {"lands 0.02 s after an impact", 0.50, 1},
    {"lands 0.3 s after an impact", 0.78, 1},
    {"lands 0.72 s after an impact", 0.24, 0},
    {"lands on an impact", 0.48, 1},
    {"lands on a loop start, 0.48 s after an impact", 0.0, 1},
};

TEST_F(PetClockTest, AnEightHourGapShowsAtMostOneReward) {
    for (const UptimeGap& gap : uptimeGaps) {
        SCOPED_TRACE(gap.name);
        start("farm");
        const double entered = clocks.uptime;
        run(0.3); // before the first impact at 0.48 s
        ASSERT_EQ(rewards.count(), 0);
        // Both clocks move over the suspend; 30000 loops of 0.96 s are exactly 8 h.
        const double target = entered + 30000 * HoeAnimation::cycleDuration + gap.landing;
        clocks.advance(target - clocks.uptime);
        tick();
        EXPECT_EQ(rewards.count(), gap.rewards);
        EXPECT_TRUE(labelIsCurrent(*view, clocks.wall));
        // The rest of that loop adds nothing; the next loop brings exactly one.
        const double loopLeft = HoeAnimation::cycleDuration - gap.landing;
        run(loopLeft - 0.05);
        EXPECT_EQ(rewards.count(), gap.rewards + (gap.landing < 0.48 ? 1 : 0));
    }
}

TEST_F(PetClockTest, AnEightHourGapInTheFishingSceneShowsAtMostOneReward) {
    for (const double landing : {0.0, 0.5, 0.7, 0.9, 1.2, 10.0}) {
        SCOPED_TRACE(landing);
        start("fishing");
        run(1);
        const int before = rewards.count();
        clocks.advance(8 * 3600 + landing);
        tick();
        EXPECT_LE(rewards.count(), before + 1);
        EXPECT_TRUE(labelIsCurrent(*view, clocks.wall));
    }
}

} // namespace
} // namespace furrowkin::robustness
