#include "model/HoeAnimation.h"

#include <algorithm>
#include <cmath>

namespace furrowkin {
namespace {

/// Rounds to whole microseconds, halves away from zero, so that instants computed
/// with floating-point error land on the frame or impact they name.
double quantised(double seconds) {
    return std::round(seconds * 1e6) / 1e6;
}

/// Added to a quotient before it is rounded down: a time on a frame or loop boundary,
/// or a hair before it, counts as the new frame or loop.
constexpr double frameTolerance = 1e-8;
/// An impact up to this far in the future of the given time still counts as reached.
constexpr double reportTolerance = 1e-7;
constexpr double impactOffset = 0.48;
constexpr double feedbackWindow = 0.6;

/// A whole, non-negative double as a 64-bit integer, saturating instead of overflowing.
std::int64_t saturatedIndex(double whole) {
    constexpr double limit = 9.0e18;
    return static_cast<std::int64_t>(std::min(whole, limit));
}

} // namespace

void HoeAnimation::reset(double at) {
    enteredAt = at;
    frame = 0;
    impactTime.reset();
    lastImpactCycle = -1;
}

bool HoeAnimation::advance(double at) {
    const double elapsed = std::max(0.0, quantised(at - enteredAt));
    frame = saturatedIndex(std::fmod(std::floor(elapsed / frameDuration + frameTolerance), 8.0));
    if (elapsed < impactOffset)
        return false;
    const std::int64_t cycle =
        saturatedIndex(std::floor((elapsed - impactOffset) / cycleDuration + frameTolerance));
    // Always names the impact of the loop in progress, new or not.
    impactTime = enteredAt + static_cast<double>(cycle) * cycleDuration + impactOffset;
    if (lastImpactCycle >= cycle)
        return false;
    // Consumed now: after a gap only the current loop counts, and it is reported
    // only while it is fresh; skipped loops are never replayed.
    lastImpactCycle = cycle;
    const double age = at - *impactTime;
    return age >= -reportTolerance && age < feedbackWindow;
}

std::optional<double> HoeAnimation::feedbackAge(double at) const {
    if (!impactTime)
        return std::nullopt;
    const double age = quantised(at - *impactTime);
    if (age >= 0 && age < feedbackWindow)
        return age;
    return std::nullopt;
}

} // namespace furrowkin
