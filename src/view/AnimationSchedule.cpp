#include "view/AnimationSchedule.h"

#include "model/FishingSample.h"
#include "model/HoeAnimation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace furrowkin {

std::int64_t AnimationSchedule::truncatedToInteger(double value) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

double AnimationSchedule::untilNextStep(double value, double rate) {
    const double steps = value * rate;
    if (!std::isfinite(steps) || std::fabs(steps) > 1e12)
        return 1;
    const double next = std::floor(steps) + 1;
    return std::max(0.0, (next - steps) / rate);
}

std::int64_t AnimationSchedule::rewardStep(double age) {
    return truncatedToInteger(std::floor((age + rewardStepTolerance) * 30));
}

AnimationSchedule::Step AnimationSchedule::farm(const HoeAnimation& motion, double now) {
    Step step;
    if (const std::optional<double> age = motion.feedbackAge(now)) {
        const double strike = *motion.impactTime;
        step.phase = truncatedToInteger(std::ceil(strike * 30 - 1e-6)) + rewardStep(*age);
        // The phase goes back to the frame when the reward ends.
        step.untilNext =
            std::min(untilNextStep(*age + rewardStepTolerance, 30), feedbackEndsAfter - *age);
    } else {
        step.phase = motion.frame;
        step.untilNext = untilNextStep(now - motion.enteredAt, 1 / HoeAnimation::frameDuration);
    }
    return step;
}

namespace {

/// Whether the pond moves fast at `sample`: a catch or its reward.
bool pondMoving(const FishingSample& sample) {
    return sample.catching() || sample.rewardAge().has_value();
}

/// The elapsed time at which the loop of `sample` began: a whole number of loops, taken
/// from the phase on whole microseconds, so that a step's moment is made from it exactly.
double loopStart(const FishingSample& sample) {
    return std::round((sample.elapsed - sample.phase()) / FishingSample::interval) *
           FishingSample::interval;
}

} // namespace

AnimationSchedule::Step AnimationSchedule::fishing(const FishingSample& sample, bool fixedMoment) {
    Step step;
    const bool moving = pondMoving(sample);
    if (moving) {
        // Each loop starts on a step (20 s is 600 of them): the phase counts the steps of
        // the catch from there, which is the elapsed time's steps but for the clocks'
        // microsecond rounding, which the steps allow for.
        step.phase = truncatedToInteger(loopStart(sample) * 30 + double(catchStep(sample.phase())));
    } else {
        step.phase = truncatedToInteger(sample.elapsed * 2);
    }
    // The catch starts on a step of the wait; the fast phase ends with the reward,
    // between two of its steps.
    if (!fixedMoment) {
        if (moving) {
            constexpr double movingEnd = std::max(
                FishingSample::actionEnd, FishingSample::depositEnd + FishingSample::rewardWindow);
            const double phase = sample.phase();
            step.untilNext =
                std::min(untilNextStep(phase + rewardStepTolerance, 30), movingEnd - phase);
        } else {
            step.untilNext = untilNextStep(sample.elapsed, 2);
        }
    }
    return step;
}

FishingSample AnimationSchedule::shownFishing(const FishingSample& sample, bool fixedMoment) {
    if (fixedMoment || !pondMoving(sample))
        return sample;
    return FishingSample(loopStart(sample) + double(catchStep(sample.phase())) / 30);
}

} // namespace furrowkin
