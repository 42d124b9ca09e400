#pragma once

#include "platform/FramePresenter.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace furrowkin::x11 {

/// Kept steps queued for coming vblanks where no compositing manager shows the window,
/// shown by a thread of their own: Present carries no bounding shape, so the server
/// cannot show them itself, but the program's main thread (and Qt's event loop with it)
/// need not wake for each of them either.
///
/// The vblanks are counted on the monotonic clock, cut into the display's refresh
/// interval: vblank n is at n intervals after the clock's start. The thread sleeps
/// until the first queued step's vblank, then shows it through the caller's show
/// function with the caller's lock held; every other use of what a step touches (the
/// window's shapes, the kept steps, the server grab, the connection's frame) holds the
/// same lock, so a step is never shown halfway through anything else, nor anything
/// else halfway through a step.
///
/// Every member is called with the lock held, except the constructor and destructor.
class StepThread final {
public:
    /// Shows a step; false when it could not be shown (nothing after it is shown then).
    using Show = std::function<bool(const FrameStep&)>;

    StepThread(std::recursive_mutex& lock, Show show);
    /// Stops the thread (called without the lock held): nothing is shown after it.
    ~StepThread();
    StepThread(const StepThread&) = delete;
    StepThread& operator=(const StepThread&) = delete;

    /// The vblank of now, its time and the interval, for the given interval.
    static FramePresenter::VblankClock now(std::int64_t intervalMicroseconds);
    /// The interval the queued vblanks are counted in; set while nothing is queued.
    void setInterval(std::int64_t intervalMicroseconds);
    std::int64_t interval() const { return m_interval; }

    /// Queues a step for vblank `msc`, after those queued before it.
    void queue(const FrameStep& step, std::uint64_t msc);
    /// Shows at once the queued steps whose vblank has come, which the thread is about
    /// to show, then drops the others: none of them is shown after this.
    void cancel();
    /// Drops every step still to show, due or not (the window is to be drawn whole).
    void drop() { m_pending.clear(); }
    /// The steps queued since the last cancel, shown or not.
    std::size_t count() const { return m_count; }
    /// The steps still to show.
    std::size_t pending() const { return m_pending.size(); }

private:
    struct Queued {
        FrameStep step;
        std::uint64_t msc;
    };
    using Clock = std::chrono::steady_clock;
    Clock::time_point timeOf(std::uint64_t msc) const;
    /// Shows the front step; on a failure drops the rest.
    void showFront();
    void run();

    std::recursive_mutex& m_lock;
    Show m_show;
    std::condition_variable_any m_wake;
    std::deque<Queued> m_pending;
    std::size_t m_count = 0;
    std::int64_t m_interval = FramePresenter::VblankClock{}.intervalMicroseconds;
    bool m_stop = false;
    std::thread m_thread; ///< started with the first step queued
};

} // namespace furrowkin::x11
