#pragma once

#include <cstdint>

namespace furrowkin {

struct HoeAnimation;
struct FishingSample;

/// When the pet's picture can next change: the phase of the render key for the moment
/// a scene is at, and the seconds until that phase can change. The view arms its one
/// timer for the nearer of that and the next wall-clock second, which gives the same keys
/// at the same moments as a 30 Hz tick without its idle wake-ups. Pure and Qt-free.
struct AnimationSchedule {
    /// A phase and the seconds until the next one can begin (at most one).
    struct Step {
        std::int64_t phase = 0;
        double untilNext = 1;
    };

    /// The farm at uptime `now`, its clock advanced to `now`: the hoe's frame, every
    /// 0.12 s; while the "+1" rises, 30 steps a second counted from the strike, so that
    /// every strike draws the same frames, until the reward ends.
    static Step farm(const HoeAnimation& motion, double now);
    /// The pond at `sample`: twice a second while it waits, 30 times while a catch or its
    /// reward moves. A preview's fixed moment (`fixedMoment`) never changes.
    static Step fishing(const FishingSample& sample, bool fixedMoment);

    /// Seconds from `value` to the next multiple of 1 / `rate` above it; one second when
    /// the value is too large to step. A value a hair below a multiple (which the clocks'
    /// tolerances may already count as on it) gives a wait of almost nothing: the early
    /// tick finds the key as it was and arms again, where a longer wait would skip a step.
    static double untilNextStep(double value, double rate);
    /// The 1/30 s step of the farm's reward at `age` seconds after its strike; ages
    /// within a microsecond of a step count as on it, as the hoe clock rounds them to
    /// microseconds.
    static std::int64_t rewardStep(double age);
    /// A double truncated toward zero into a signed 64-bit integer, saturating at the
    /// ends of the range (NaN gives 0). Clock values from outside (a preview's elapsed
    /// time, an injected clock) may be as large as 1e308, which a plain cast cannot hold.
    static std::int64_t truncatedToInteger(double value);

    /// The age at which the farm's reward ends (its clock gives no age from then on).
    static constexpr double feedbackEndsAfter = 0.6;
    /// Ages within this of a step count as on it.
    static constexpr double rewardStepTolerance = 1e-6;
};

} // namespace furrowkin
