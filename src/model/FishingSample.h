#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace furrowkin {

/// The state of the fishing scene at an elapsed time; every member is a pure,
/// constant-time function of `elapsed` that allocates nothing.
///
/// The phase is taken on whole microseconds, so an instant computed as entry + 20k
/// + 0.65 lands exactly on 0.65. Segment divisors are differences of the named
/// constants in double precision (the cast divides by 0.19999999999999996). Stages
/// and windows include their start and exclude their end; roundings take halves
/// away from zero.
struct FishingSample {
    enum class Stage { waiting, lifting, reeling, depositing, recasting };

    struct Point {
        double x = 0;
        double y = 0;
        Point mixed(Point to, double progress) const;
        /// Each coordinate rounded to the nearest integer, halves away from zero.
        std::pair<std::int64_t, std::int64_t> pixel() const;
        friend bool operator==(const Point&, const Point&) = default;
    };

    static constexpr double interval = 20;
    static constexpr double liftEnd = 0.18;
    static constexpr double reelEnd = 0.38;
    static constexpr double depositEnd = 0.65;
    static constexpr double castEnd = 0.85;
    static constexpr double actionEnd = 1.05;
    /// How long the reward of a landed fish (from depositEnd) shows.
    static constexpr double rewardWindow = 0.6;
    static constexpr Point pool{65, 49};
    static constexpr Point liftPeak{55, 26};
    static constexpr Point release{44, 35};
    static constexpr Point bucketMouth{44, 54};

    double elapsed = 0;

    explicit FishingSample(double elapsedSeconds) : elapsed(elapsedSeconds) {}

    /// Position within the 20 s loop: fmod of the whole microseconds, from 0 up to 20.
    double phase() const;
    Stage stage() const;
    bool catching() const;
    double lift() const;
    Point hook() const;
    bool fishHooked() const;
    bool fishVisible() const;
    std::optional<Point> fish() const;
    bool splash() const;
    /// Seconds since the fish landed, while under 0.6 s; one reward per loop.
    std::optional<double> rewardAge() const;

    /// The falling fish: quadratic fall from `release` to the bucket mouth, swaying
    /// up to 1.5 units to the right. The progress is not clamped here.
    static Point depositPosition(double progress);
    /// Easing: t clamped to 0...1, then t*t*(3 - 2t); zero slope at both ends.
    static double smooth(double t);
};

} // namespace furrowkin
