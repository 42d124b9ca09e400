#pragma once

#include "platform/core/Instant.h"
#include "platform/qt/WindowFacts.h"
#include "view/FarmerView.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace furrowkin::robustness {

/// Window facts a test sets by hand: a visible window, an application not hidden.
class ManualWindowFacts final : public WindowFacts {
public:
    bool window = true;
    bool visible = true;
    bool hidden = false;

    bool hasWindow(const QWidget&) const override { return window; }
    bool isWindowVisible(const QWidget&) const override { return window && visible; }
    bool isApplicationHidden() const override { return hidden; }
    void setContentSize(QWidget&, QSize) override {}
    bool startWindowDrag(QWidget&) override { return false; }
};

/// The wall clock and the uptime a pet view reads, moved by hand.
struct ManualClocks {
    Instant wall = 1793682000.0; // 2026-11-03 13:00:00 Beijing time
    double uptime = 5000.0;

    void attach(FarmerView& view) {
        view.setSalaryDateProvider([this] { return wall; });
        view.setWallClock([this] { return wall; });
        view.setUptimeProvider([this] { return uptime; });
    }
    void advance(double seconds) {
        wall += seconds;
        uptime += seconds;
    }
};

/// The label is that of the current settings for a moment within the current wall-clock
/// second (it is recomputed at most once a second).
inline ::testing::AssertionResult labelIsCurrent(const FarmerView& view, Instant wall) {
    const std::optional<Instant> at = view.lastSalaryRefreshDate();
    if (!at)
        return ::testing::AssertionFailure() << "the label was never computed";
    if (std::floor(*at) != std::floor(wall))
        return ::testing::AssertionFailure()
               << "label computed at " << *at << ", outside the second of " << wall;
    if (view.amount() != view.salarySettings().label(*at))
        return ::testing::AssertionFailure() << view.amount() << " is not the label at " << *at;
    return ::testing::AssertionSuccess();
}

/// Counts the rewards the pet shows: a reward begins when a feedback age appears, or
/// when it starts again from a smaller age.
class RewardCounter {
public:
    void observe(const FarmerView& view) {
        const std::optional<double> age = view.feedbackAge();
        if (age && (!m_last || *age < *m_last))
            ++m_count;
        m_last = age;
    }
    int count() const { return m_count; }

private:
    std::optional<double> m_last;
    int m_count = 0;
};

} // namespace furrowkin::robustness
