#include "model/SalarySettings.h"
#include "platform/core/Instant.h"
#include "platform/qt/WindowFacts.h"
#include "view/FarmerView.h"

#include <benchmark/benchmark.h>

namespace furrowkin {
namespace {

/// A pet that is always on screen, without a window server.
class ShownWindowFacts final : public WindowFacts {
public:
    bool hasWindow(const QWidget&) const override { return true; }
    bool isWindowVisible(const QWidget&) const override { return true; }
    bool isApplicationHidden() const override { return false; }
    void setContentSize(QWidget&, QSize) override {}
    bool startWindowDrag(QWidget&) override { return false; }
};

ShownWindowFacts shownFacts;

/// A tick that changes nothing on screen: frozen clocks, so the key is rebuilt and
/// compared but no repaint is asked for. This is what most of the 30 ticks a second do.
void tickWithoutRedraw(benchmark::State& state, const char* style) {
    FarmerView view(QRect(0, 0, 260, 250), SalarySettings::default_);
    view.setWindowFacts(shownFacts);
    const double uptime = systemUptime();
    const Instant wall = wallClockNow();
    view.setUptimeProvider([uptime] { return uptime + 0.05; });
    view.setWallClock([wall] { return wall + 5.1; });
    view.setSalaryDateProvider([wall] { return wall + 5.1; });
    view.setSelectedStyle(style);
    view.updateAnimation();
    const auto redraws = view.redrawRequestCount();
    for (auto _ : state) {
        view.updateAnimation();
        benchmark::DoNotOptimize(view.lastRenderKey().data());
    }
    if (view.redrawRequestCount() != redraws)
        state.SkipWithError("a tick asked for a repaint");
}

/// The same tick on the real clocks: the label is recomputed once per second and the
/// key changes about eight times a second, as in the running pet.
void tickOnRealClocks(benchmark::State& state, const char* style) {
    FarmerView view(QRect(0, 0, 260, 250), SalarySettings::default_);
    view.setWindowFacts(shownFacts);
    view.setSelectedStyle(style);
    for (auto _ : state) {
        view.updateAnimation();
        benchmark::DoNotOptimize(view.lastRenderKey().data());
    }
}

BENCHMARK_CAPTURE(tickWithoutRedraw, farm, "farm");
BENCHMARK_CAPTURE(tickWithoutRedraw, fishing, "fishing");
BENCHMARK_CAPTURE(tickOnRealClocks, farm, "farm");
BENCHMARK_CAPTURE(tickOnRealClocks, fishing, "fishing");

} // namespace
} // namespace furrowkin
