#pragma once

#include <cstdint>
#include <optional>

namespace furrowkin {

/// The clock of the farm scene: eight frames of 0.12 s per loop, one impact per loop
/// at 0.48 s, everything derived from the time since the last reset.
///
/// Elapsed times and ages are rounded to whole microseconds (halves away from zero)
/// before they decide a frame or a window; 1e-8 is added to a quotient before it is
/// rounded down, so a time on a boundary counts as the new frame or loop; an impact
/// up to 1e-7 s in the future of the given time counts as reached.
struct HoeAnimation {
    static constexpr double frameDuration = 0.12;
    static constexpr double cycleDuration = 0.96;

    std::int64_t frame = 0;
    std::optional<double> impactTime;
    double enteredAt = 0;
    std::int64_t lastImpactCycle = -1;

    /// Restarts the clock at `at`: frame 0, no impact, no loop consumed.
    void reset(double at);
    /// Updates the frame and the latest impact; true exactly for the first call that
    /// sees a new impact while it is fresh (less than 0.6 s old). After a gap only the
    /// loop in progress counts: skipped loops are never reported, and a stale impact
    /// is consumed without a report. A time before the entry counts as the entry.
    bool advance(double at);
    /// Age of the latest impact when it is in [0, 0.6); none otherwise.
    std::optional<double> feedbackAge(double at) const;
};

} // namespace furrowkin
