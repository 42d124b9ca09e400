#pragma once

#include "platform/x11/X11ShapeOutline.h"

#include <cstdint>

namespace furrowkin::x11 {

/// The input shape's outline: every pixel the frame draws now and those drawn by the
/// frames of the last few seconds. It grows with each changed row, and shrinks to the
/// frames of the last while when some of what it covers has not been drawn in that time,
/// so an animation that repeats keeps one input shape over its whole movement.
class InputShapeMemory final {
public:
    /// How long a pixel no frame has drawn stays in the input shape, at most twice this.
    static constexpr int defaultSeconds = 8;
    void setSeconds(int seconds) { m_seconds = seconds; }

    void reset(int rows);
    /// The next settle() takes the outline from the exact one alone (a new scene).
    void restart() { m_restart = true; }
    /// Unites a changed row of the exact outline into the recent and the input outline;
    /// true when the input outline grew.
    bool noteChangedRow(const ShapeOutline& exact, int y);
    /// Restarts or shrinks the outline when due, at the steady clock's `nowSeconds`;
    /// true when the input outline changed.
    bool settle(const ShapeOutline& exact, std::int64_t nowSeconds);

    const ShapeOutline& envelope() const { return m_envelope; }

private:
    ShapeOutline m_envelope;       ///< the input shape
    ShapeOutline m_recent;         ///< the frames' drawn pixels since the last shrink
    std::int64_t m_lastShrink = 0; ///< steady clock, seconds
    int m_seconds = defaultSeconds;
    bool m_restart = false;
};

} // namespace furrowkin::x11
