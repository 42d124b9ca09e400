#pragma once

#include <cstdint>
#include <optional>

namespace furrowkin {

/// The clock of the farm scene: eight frames of 0.12 s per loop, one impact per loop
/// at 0.48 s, everything derived from the time since the last reset.
struct HoeAnimation {
    static constexpr double frameDuration = 0.12;
    static constexpr double cycleDuration = 0.96;

    std::int64_t frame = 0;
    std::optional<double> impactTime;
    double enteredAt = 0;
    std::int64_t lastImpactCycle = -1;

    void reset(double at);
    /// Updates the frame and the latest impact; true exactly for the first call that
    /// sees a new impact while it is fresh (less than 0.6 s old).
    bool advance(double at);
    /// Age of the latest impact when it is in [0, 0.6); none otherwise.
    std::optional<double> feedbackAge(double at) const;
};

} // namespace furrowkin
