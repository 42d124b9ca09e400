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
    /// The pond at `sample`: twice a second while it waits; while a catch or its reward
    /// moves, 30 steps a second counted from the catch's start (see shownFishing). A
    /// preview's fixed moment (`fixedMoment`) never changes.
    static Step fishing(const FishingSample& sample, bool fixedMoment);
    /// The sample the pond is drawn from at `sample`: while a catch or its reward moves,
    /// the sample at the start of its 1/30 s step counted from the catch's start, so that
    /// a catch draws the frames of the catch three loops before it (the ripples drift on
    /// through the wait), and its steps can be kept like the waiting ones; at each step's
    /// moment that is the sample of the moment itself. The wait, and a preview's fixed
    /// moment, are drawn as they are.
    static FishingSample shownFishing(const FishingSample& sample, bool fixedMoment);
    /// The 1/30 s step of a catch at `phase` seconds into its loop, counted as the
    /// farm's reward steps are (see rewardStep).
    static std::int64_t catchStep(double phase) { return rewardStep(phase); }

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
    /// The 1/30 s steps of a catch and its reward, from the catch's start to the end of
    /// the reward at 1.25 s (the last step starts at 1.2333 s).
    static constexpr std::int64_t catchSteps = 38;
    /// Ages within this of a step count as on it.
    static constexpr double rewardStepTolerance = 1e-6;
};

} // namespace furrowkin
