#include "model/FishingSample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace furrowkin {
namespace {

using Stage = FishingSample::Stage;
using Point = FishingSample::Point;

constexpr double splashLength = 0.18;
constexpr double recastArcHeight = 12;
constexpr double dropSway = 1.5;

/// Rounds to the nearest whole number, halves away from zero, as a 64-bit integer.
std::int64_t roundedHalfAway(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

} // namespace

Point Point::mixed(Point to, double progress) const {
    return Point{x + (to.x - x) * progress, y + (to.y - y) * progress};
}

std::pair<std::int64_t, std::int64_t> Point::pixel() const {
    return {roundedHalfAway(x), roundedHalfAway(y)};
}

double FishingSample::phase() const {
    // Whole microseconds first, so an instant computed as entry + 20k + 0.65 lands on
    // exactly 0.65 despite the error of the date arithmetic. fmod truncates.
    const double micro = std::round(elapsed * 1e6);
    // Times too large to count in microseconds (a preview of 1e308 s) are reduced
    // directly, so the phase stays a number within the loop.
    if (!std::isfinite(micro))
        return std::fmod(elapsed, interval);
    return std::fmod(micro, interval * 1e6) / 1e6;
}

FishingSample::Stage FishingSample::stage() const {
    const double p = phase();
    if (elapsed < interval || p >= actionEnd)
        return Stage::waiting;
    if (p < liftEnd)
        return Stage::lifting;
    if (p < reelEnd)
        return Stage::reeling;
    if (p < depositEnd)
        return Stage::depositing;
    return Stage::recasting;
}

bool FishingSample::catching() const {
    return stage() != Stage::waiting;
}

namespace {

// Segment progress values. The divisors are differences of the named constants in
// double precision: the cast divides by 0.19999999999999996, not 0.2, and the drop
// by 0.27; both reach their end exactly at their stage boundary.
double liftProgress(double phase) {
    return FishingSample::smooth(phase / FishingSample::liftEnd);
}
double reelProgress(double phase) {
    return FishingSample::smooth((phase - FishingSample::liftEnd) /
                                 (FishingSample::reelEnd - FishingSample::liftEnd));
}
double castProgress(double phase) {
    return FishingSample::smooth((phase - FishingSample::depositEnd) /
                                 (FishingSample::castEnd - FishingSample::depositEnd));
}
double dropProgress(double phase) {
    return std::min(1.0, (phase - FishingSample::reelEnd) /
                             (FishingSample::depositEnd - FishingSample::reelEnd));
}

} // namespace

double FishingSample::lift() const {
    switch (stage()) {
    case Stage::waiting:
        return 0;
    case Stage::lifting:
        return liftProgress(phase());
    case Stage::reeling:
    case Stage::depositing:
        return 1;
    case Stage::recasting:
        return 1 - castProgress(phase());
    }
    return 0;
}

Point FishingSample::hook() const {
    switch (stage()) {
    case Stage::waiting:
        return pool;
    case Stage::lifting:
        return pool.mixed(liftPeak, liftProgress(phase()));
    case Stage::reeling:
        return liftPeak.mixed(release, reelProgress(phase()));
    case Stage::depositing:
        return release;
    case Stage::recasting: {
        // The straight path back to the pool, lifted by an arc at its middle.
        const double s = castProgress(phase());
        const Point p = release.mixed(pool, s);
        return Point{p.x, p.y - std::sin(s * std::numbers::pi) * recastArcHeight};
    }
    }
    return pool;
}

bool FishingSample::fishHooked() const {
    const Stage s = stage();
    return s == Stage::lifting || s == Stage::reeling;
}

bool FishingSample::fishVisible() const {
    const Stage s = stage();
    return s == Stage::lifting || s == Stage::reeling || s == Stage::depositing;
}

std::optional<Point> FishingSample::fish() const {
    switch (stage()) {
    case Stage::lifting:
    case Stage::reeling:
        return hook();
    case Stage::depositing:
        return depositPosition(dropProgress(phase()));
    case Stage::waiting:
    case Stage::recasting:
        break;
    }
    return std::nullopt;
}

bool FishingSample::splash() const {
    const double p = phase();
    return elapsed >= interval && p >= depositEnd && p < depositEnd + splashLength;
}

std::optional<double> FishingSample::rewardAge() const {
    // Time since the fish landed, on whole microseconds.
    const double age = (phase() * 1e6 - 650000) / 1e6;
    if (elapsed >= interval && age >= 0 && age < rewardWindow)
        return age;
    return std::nullopt;
}

Point FishingSample::depositPosition(double progress) {
    return Point{release.x + std::sin(progress * std::numbers::pi) * dropSway,
                 release.y + (bucketMouth.y - release.y) * progress * progress};
}

double FishingSample::smooth(double t) {
    const double c = std::min(1.0, std::max(0.0, t));
    return c * c * (3 - c * 2);
}

} // namespace furrowkin
