#include "model/FishingSample.h"
#include "model/HoeAnimation.h"
#include "model/SalarySettings.h"
#include "support/AllocationCount.h"

#include <benchmark/benchmark.h>

namespace furrowkin {
namespace {

/// Reports the heap allocations per iteration of the timed loop.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state)
        : m_state(state), m_start(testing::allocationCount()) {}
    ~AllocationCounter() {
        m_state.counters["allocs/iter"] =
            benchmark::Counter(static_cast<double>(testing::allocationCount() - m_start),
                               benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& m_state;
    long m_start;
};

// 2026-11-03 15:00:00 in Beijing.
constexpr Instant afternoon = 1793689200;

void BM_SalaryValue(benchmark::State& state) {
    const SalarySettings settings{350.5, 600, 1200};
    Instant t = afternoon;
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(settings.value(t));
        t += 1; // a new second each call, as the pet's label clock does
    }
}
BENCHMARK(BM_SalaryValue);

void BM_SalaryLabel(benchmark::State& state) {
    const SalarySettings settings{350.5, 600, 1200};
    Instant t = afternoon;
    AllocationCounter counter(state);
    for (auto _ : state) {
        std::string label = settings.label(t);
        benchmark::DoNotOptimize(label);
        t += 1;
    }
}
BENCHMARK(BM_SalaryLabel);

void BM_HoeAdvance(benchmark::State& state) {
    HoeAnimation clock;
    clock.reset(1000);
    double t = 1000;
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock.advance(t));
        t += 1.0 / 30; // one animation tick
    }
}
BENCHMARK(BM_HoeAdvance);

/// Every member a frame of the fishing scene reads, at moments spread over a loop
/// (mostly inside the catch, where the members do the most work).
void BM_FishingSampleAllMembers(benchmark::State& state) {
    double elapsed = 20;
    AllocationCounter counter(state);
    for (auto _ : state) {
        const FishingSample sample(elapsed);
        benchmark::DoNotOptimize(sample.phase());
        benchmark::DoNotOptimize(sample.stage());
        benchmark::DoNotOptimize(sample.catching());
        benchmark::DoNotOptimize(sample.lift());
        benchmark::DoNotOptimize(sample.hook());
        benchmark::DoNotOptimize(sample.fishHooked());
        benchmark::DoNotOptimize(sample.fishVisible());
        benchmark::DoNotOptimize(sample.fish());
        benchmark::DoNotOptimize(sample.splash());
        benchmark::DoNotOptimize(sample.rewardAge());
        elapsed += 0.0131;
        if (elapsed > 21.3)
            elapsed -= 1.3;
    }
}
BENCHMARK(BM_FishingSampleAllMembers);

} // namespace
} // namespace furrowkin

BENCHMARK_MAIN();
