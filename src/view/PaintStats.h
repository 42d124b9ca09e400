#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace furrowkin {

/// A paint counter for measuring the running pet from outside.
///
/// Off unless the environment variable FURROWKIN_PAINT_STATS names a file. When on,
/// every paint of the pet view is counted, the moment of the first paint is kept, and
/// the file is rewritten (atomically, through a rename) as
///   {"paints": N, "firstPaintMs": X, "firstPaintClock": C, "seconds": S}
/// at the first paint of every new second and once more when the process exits.
/// Rewriting from the paint itself adds no wakeup of its own to the process being
/// measured; the pet paints at least twice a second in every scene.
///
/// firstPaintMs and seconds are counted from the start of the process (its start
/// time in /proc/self/stat); firstPaintClock is the first paint on CLOCK_MONOTONIC in
/// seconds, so that a measuring script can take the time from its own launch.
class PaintStats {
public:
    /// Counts one paint of the process-wide counter; a single test of a flag when off.
    static void notePaint();

    /// A counter writing to `path`; an empty path makes a counter that does nothing.
    /// `processStart` is the process's start on CLOCK_MONOTONIC in seconds.
    PaintStats(std::string path, double processStart);
    /// Writes the final figures when on.
    ~PaintStats();

    PaintStats(const PaintStats&) = delete;
    PaintStats& operator=(const PaintStats&) = delete;

    bool enabled() const { return !m_path.empty(); }
    std::int64_t paints() const { return m_paints; }

    /// Counts one paint at `now` (CLOCK_MONOTONIC seconds) and rewrites the file when
    /// a new whole second of the process has begun since the last write.
    void note(double now);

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
    std::int64_t m_lastWrittenSecond = -1;
};

} // namespace furrowkin
