// One whole draw pass of the pet: label, badge, scene and reward, into a 260 x 250
// transparent image (as the pet window paints) and onto the recording surface alone.
#include "platform/core/RecordingSurface.h"
#include "platform/qt/QPainterSurface.h"
#include "view/PetPainter.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using namespace furrowkin;

constexpr std::string_view label = "已赚 123.45 rmb";

PetState farm(std::int64_t frame, bool reward) {
    PetState state;
    state.amount = label;
    state.frameIndex = frame;
    if (reward)
        state.feedbackAge = 0.06 + 0.06 * double(frame); // opaque early, fading late
    return state;
}

PetState fishing(double elapsed) {
    PetState state;
    state.amount = label;
    state.fishing = true;
    state.fishingSample = FishingSample(elapsed);
    state.feedbackAge = state.fishingSample.rewardAge();
    return state;
}

void paintInto(benchmark::State& loop, const PetState& state, bool cacheLabel) {
    QImage image(260, 250, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : loop) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        {
            // The surface lays its collected cells over the image when it goes, which
            // must happen while the painter is still active.
            QPainterSurface surface(painter, 260, 250);
            surface.setTextLayerCaching(cacheLabel);
            paintPet(surface, state);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_FarmPass(benchmark::State& loop) {
    paintInto(loop, farm(loop.range(0), loop.range(1) != 0), true);
}
BENCHMARK(BM_FarmPass)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->ArgNames({"frame", "reward"})
    ->Unit(benchmark::kMicrosecond);

void BM_FishingPass(benchmark::State& loop) {
    // Tenths of a second into the cycle: waiting, catching, and the reward (alone and
    // over the recast).
    paintInto(loop, fishing(double(loop.range(0)) / 100.0), true);
}
BENCHMARK(BM_FishingPass)
    ->ArgName("centiseconds")
    ->Arg(1000) // waiting
    ->Arg(2009) // lifting
    ->Arg(2028) // reeling
    ->Arg(2050) // the fish falls into the bucket
    ->Arg(2070) // recasting, splash and reward
    ->Arg(2110) // reward while waiting again
    ->Unit(benchmark::kMicrosecond);

void BM_FarmPassLabelDrawnCopyByCopy(benchmark::State& loop) {
    paintInto(loop, farm(4, true), false);
}
BENCHMARK(BM_FarmPassLabelDrawnCopyByCopy)->Unit(benchmark::kMicrosecond);

void BM_RecordingPass(benchmark::State& loop) {
    const PetState state = loop.range(0) == 0 ? farm(4, true) : fishing(20.7);
    RecordingSurface surface;
    for (auto _ : loop) {
        surface.clear();
        paintPet(surface, state);
        benchmark::DoNotOptimize(surface.calls().data());
    }
    loop.counters["calls"] = double(surface.calls().size());
}
BENCHMARK(BM_RecordingPass)->ArgName("fishing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
