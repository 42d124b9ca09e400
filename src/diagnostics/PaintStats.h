#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {

/// A paint counter for measuring the running pet from outside.
///
/// Off unless the environment variable FURROWKIN_PAINT_STATS names a file. When on and
/// listening to the pet views (listenToPetViews), every redraw of a pet view is counted with the
/// pixels it sent, the moment of the first one is kept, and everything stays in memory until the
/// file is written (atomically, through a rename) once: when the process exits, or on SIGUSR1,
/// SIGTERM or SIGINT (the last two then end the process as they would have). Nothing is written
/// while the pet runs, so measuring weighs nothing on what it measures. The file reads
///   {"paints": N, "firstPaintMs": X, "firstPaintClock": C, "seconds": S,
///    "pixels": P, "pixelsMedian": M, "pixelsP90": Q, "inputShapes": I,
///    "boundingShapes": B, "perSecond": [n0, n1, ...]}
/// with perSecond the redraws in each whole second of the process (up to an hour), the
/// pixel figures per redraw, the median and 90th percentile to 64 pixels, and how many
/// times the window's input and bounding shapes were sent to the X server.
///
/// firstPaintMs and seconds are counted from the start of the process (its start
/// time in /proc/self/stat); firstPaintClock is the first paint on CLOCK_MONOTONIC in
/// seconds, so that a measuring script can take the time from its own launch.
class PaintStats {
public:
    /// Counts one redraw of `pixels` device pixels on the process-wide counter; a single
    /// test of a flag when off. The first call while on installs the signal handlers.
    static void notePaint(std::int64_t pixels = 0);
    /// Makes the process-wide counter, when on, hear every redraw of the pet views.
    static void listenToPetViews();
    /// Sets the process-wide counter's totals of shape sends.
    static void noteShapes(std::uint64_t input, std::uint64_t bounding);
    /// Writes the process-wide counter's file now (when on).
    static void writeNow();

    /// A counter writing to `path`; an empty path makes a counter that does nothing.
    /// `processStart` is the process's start on CLOCK_MONOTONIC in seconds.
    PaintStats(std::string path, double processStart);
    /// Writes the final figures when on.
    ~PaintStats();

    PaintStats(const PaintStats&) = delete;
    PaintStats& operator=(const PaintStats&) = delete;

    bool enabled() const { return !m_path.empty(); }
    std::int64_t paints() const { return m_paints; }
    void setShapes(std::uint64_t input, std::uint64_t bounding) {
        m_inputShapes = input;
        m_boundingShapes = bounding;
    }

    /// Counts one redraw of `pixels` pixels at `now` (CLOCK_MONOTONIC seconds).
    void note(double now, std::int64_t pixels = 0);

    /// The pixels of the median redraw and of the 90th percentile, to a bucket of 64.
    std::int64_t pixelPercentile(double fraction) const;

    /// The JSON document as of `now`.
    std::string document(double now) const;

    /// Rewrites the file with the figures as of `now`; false when it could not be
    /// written (the counter keeps counting, the old file stays whole).
    bool write(double now) const;

    /// The current time on CLOCK_MONOTONIC in seconds.
    static double monotonicNow();
    /// The start of this process on CLOCK_MONOTONIC in seconds, from /proc/self/stat;
    /// the current time when that cannot be read.
    static double processStartMonotonic();

private:
    std::string m_path;
    double m_processStart;
    std::int64_t m_paints = 0;
    std::optional<double> m_firstPaint;
    std::int64_t m_pixels = 0;
    std::uint64_t m_inputShapes = 0;
    std::uint64_t m_boundingShapes = 0;
    static constexpr int pixelBucket = 64;
    static constexpr int pixelBuckets = 2048; ///< the last one takes everything larger
    static constexpr int secondsKept = 3600;
    std::vector<std::int32_t> m_histogram; ///< redraws per bucket of pixels
    std::vector<std::int32_t> m_perSecond; ///< redraws per second of the process
};

} // namespace furrowkin
