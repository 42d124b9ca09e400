#include "platform/x11/X11StepThread.h"

namespace furrowkin::x11 {

namespace {

std::int64_t monotonicMicroseconds() {
    // The steady clock is CLOCK_MONOTONIC here, the hoe clock's base.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

StepThread::StepThread(std::recursive_mutex& lock, Show show)
    : m_lock(lock), m_show(std::move(show)) {}

StepThread::~StepThread() {
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
        m_pending.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

FramePresenter::VblankClock StepThread::now(std::int64_t intervalMicroseconds) {
    const std::int64_t now = monotonicMicroseconds();
    const auto msc = std::uint64_t(now / intervalMicroseconds);
    return {msc, std::int64_t(msc) * intervalMicroseconds, intervalMicroseconds};
}

void StepThread::setInterval(std::int64_t intervalMicroseconds) {
    if (m_pending.empty() && intervalMicroseconds > 0)
        m_interval = intervalMicroseconds;
}

StepThread::Clock::time_point StepThread::timeOf(std::uint64_t msc) const {
    return Clock::time_point(std::chrono::microseconds(std::int64_t(msc) * m_interval));
}

void StepThread::queue(const FrameStep& step, std::uint64_t msc) {
    m_pending.push_back({step, msc});
    ++m_count;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    // Only a new first step moves the thread's deadline.
    if (m_pending.size() == 1)
        m_wake.notify_all();
}

void StepThread::cancel() {
    // The thread is not inside a step: the caller holds the lock it shows them under.
    const Clock::time_point now = Clock::now();
    while (!m_pending.empty() && timeOf(m_pending.front().msc) <= now)
        showFront();
    m_pending.clear();
    m_count = 0;
}

void StepThread::showFront() {
    const Queued front = m_pending.front();
    m_pending.pop_front();
    // A step drawn over another picture than its own before would show a mix of two:
    // after one that could not be shown, none goes.
    if (!m_show(front.step))
        m_pending.clear();
}

void StepThread::run() {
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (m_pending.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point due = timeOf(m_pending.front().msc);
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        showFront();
    }
}

} // namespace furrowkin::x11
