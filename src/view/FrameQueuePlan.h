#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace furrowkin {

/// Which steps of an animation to queue for the coming vblanks of the display, and when
/// to wake next. Pure and Qt-free.
///
/// The picture at each vblank is the picture of the scene key at that vblank's instant:
/// the key is sampled at every vblank of the horizon, and a vblank whose key differs
/// from the one before takes the step between the two. A step that is not kept (the
/// presenter cannot show it without the frame, or it meets the label) ends the plan:
/// the view wakes at its vblank and draws it as it draws any step, which keeps it for
/// the next round of the loop. Keys that were never neighbours (a key shorter than a
/// refresh falls between two vblanks) are a step of their own, kept or not like any
/// other; the plan never assumes a pair it was not told is kept.
struct FrameQueuePlan {
    /// One vblank and the time between two, on the view's clock (seconds).
    struct Vblank {
        std::uint64_t msc = 0;
        double at = 0;
        double interval = 1.0 / 60;
        /// The instant of vblank `m`.
        double instantOf(std::uint64_t m) const {
            return at + (double(m) - double(msc)) * interval;
        }
    };
    /// A step from one scene key to another, shown at vblank `msc`.
    struct Step {
        std::uint64_t msc = 0;
        std::int64_t from = -1, to = -1;
        double at = 0; ///< the instant whose key `to` is
        friend bool operator==(const Step& a, const Step& b) {
            return a.msc == b.msc && a.from == b.from && a.to == b.to;
        }
    };
    /// What the plan starts from.
    struct Start {
        Vblank clock;               ///< a vblank read from the display (may be older than now)
        double now = 0;             ///< the view's clock now
        std::uint64_t after = 0;    ///< steps go at vblanks after this one (the last queued)
        std::int64_t onScreen = -1; ///< the key shown from then on
        double horizon = 2;         ///< how far ahead of now to queue, in seconds
        double wakeBy = 1;          ///< the latest moment to wake (the label's next second, or
                                    ///< a second from now, whichever comes first)
    };
    struct Result {
        std::size_t queued = 0;    ///< steps appended to the output
        bool stopped = false;      ///< a step that is not kept ends the plan
        std::uint64_t stopMsc = 0; ///< its vblank, when stopped
        double stopAt = 0;         ///< that vblank's instant, whose key the step goes to
        std::uint64_t lastMsc = 0; ///< the vblank of the last step queued (or `after`)
        std::int64_t lastKey = -1; ///< the key shown from then on
        double wakeAt = 0;         ///< when the view must wake next
    };

    /// The steps from `start`: `keyAt(instant)` gives the scene key of a moment (-1 for a
    /// picture that does not recur), `kept(from, to)` whether a step can be queued. Steps
    /// are appended to `out` in the order they show. A clock that cannot be used (no
    /// interval) plans nothing and wakes now.
    template <class KeyAt, class Kept>
    static Result plan(const Start& start, KeyAt&& keyAt, Kept&& kept, std::vector<Step>& out) {
        Result result;
        result.lastMsc = start.after;
        result.lastKey = start.onScreen;
        result.wakeAt = start.wakeBy;
        const Vblank& clock = start.clock;
        if (!(clock.interval >= shortestInterval) || !std::isfinite(clock.interval) ||
            !std::isfinite(clock.at) || !std::isfinite(start.now) || start.onScreen < 0) {
            result.stopped = true;
            result.stopMsc = start.after;
            result.stopAt = start.now;
            result.wakeAt = start.now;
            return result;
        }
        // Vblanks already past take nothing; the server runs a target that is already past
        // at its next vblank, so the first step goes no earlier than the one after the
        // vblank read.
        std::uint64_t m = std::max({start.after + 1, firstAfter(clock, start.now), clock.msc + 1});
        const double end = start.now + start.horizon;
        std::int64_t shown = start.onScreen;
        for (; clock.instantOf(m) <= end; ++m) {
            const double instant = clock.instantOf(m);
            const std::int64_t key = keyAt(instant);
            if (key == shown)
                continue;
            if (key < 0 || !kept(shown, key)) {
                result.stopped = true;
                result.stopMsc = m;
                result.stopAt = instant;
                result.wakeAt = std::min(result.wakeAt, instant);
                break;
            }
            out.push_back({m, shown, key, instant});
            ++result.queued;
            shown = key;
            result.lastMsc = m;
        }
        result.lastKey = shown;
        result.wakeAt = std::max(result.wakeAt, start.now);
        return result;
    }

    /// The first vblank strictly after `instant`, by the clock.
    static std::uint64_t firstAfter(const Vblank& clock, double instant) {
        const double last = double(clock.msc) + std::floor((instant - clock.at) / clock.interval);
        if (!(last >= 0))
            return 0;
        return std::uint64_t(last) + 1;
    }
    /// The shortest refresh interval planned for (a faster display is treated as broken).
    static constexpr double shortestInterval = 1e-4;
};

} // namespace furrowkin
