#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace furrowkin {

/// The state of the fishing scene at an elapsed time; every member is a pure,
/// constant-time function of `elapsed`.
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
    static constexpr Point pool{65, 49};
    static constexpr Point liftPeak{55, 26};
    static constexpr Point release{44, 35};
    static constexpr Point bucketMouth{44, 54};

    double elapsed = 0;

    explicit FishingSample(double elapsedSeconds) : elapsed(elapsedSeconds) {}

    double phase() const;
    Stage stage() const;
    bool catching() const;
    double lift() const;
    Point hook() const;
    bool fishHooked() const;
    bool fishVisible() const;
    std::optional<Point> fish() const;
    bool splash() const;
    std::optional<double> rewardAge() const;

    static Point depositPosition(double progress);
    static double smooth(double t);
};

} // namespace furrowkin
