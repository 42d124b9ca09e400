#pragma once

#include "platform/FramePresenter.h"

#include <cstdint>
#include <optional>

struct xcb_special_event;

namespace furrowkin::x11 {

/// Reads the vblank counter (MSC) of the display a window is on, through the Present
/// extension: a NotifyMSC for "now" completes at once, and its CompleteNotify carries
/// the current MSC and its time. The event is taken on a queue of its own (an xcb
/// special-event queue, which Qt's event queue never sees) and selected only for the
/// moment of the reading: nothing the server sends wakes the program between readings.
///
/// The refresh interval comes from two readings far enough apart (a second of vblanks
/// or more), where they tell it apart from the one known; until there are such, or
/// when the counter jumped (another display), it is the one known, at first 16 667 us.
class VblankClock final {
public:
    /// Whether the X server has Present 1.0 or later; worked out once.
    static bool available();

    VblankClock() = default;
    ~VblankClock();
    VblankClock(const VblankClock&) = delete;
    VblankClock& operator=(const VblankClock&) = delete;

    /// One reading for the window (one round trip); none when the server gave none.
    std::optional<FramePresenter::VblankClock> read(std::uint32_t window);

    /// The fewest vblanks between two readings the interval is taken from.
    static constexpr std::uint64_t baselineVblanks = 60;

private:
    /// Follows the interval from the reading and the reference reading.
    void learn(std::uint64_t msc, std::int64_t microseconds);

    xcb_special_event* m_queue = nullptr; ///< where the completions go
    std::uint32_t m_eventId = 0;
    std::uint32_t m_serial = 0;
    std::uint32_t m_stamp = 0; ///< bumped by xcb as special events arrive
    struct Reading {
        std::uint64_t msc;
        std::int64_t microseconds;
    };
    std::optional<Reading> m_reference; ///< the reading the interval is counted from
    bool m_checked = false;             ///< the interval was checked against it
    std::int64_t m_interval = FramePresenter::VblankClock{}.intervalMicroseconds;
};

} // namespace furrowkin::x11
