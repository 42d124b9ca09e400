#pragma once

class QWidget;

namespace furrowkin {

/// Window levels as the shell speaks of them: normal 0, floating 3 (the pinned pet),
/// modal panel 8 (the settings window). Levels above 0 keep the window on top.
namespace windowLevel {
inline constexpr int normal = 0;
inline constexpr int floating = 3;
inline constexpr int modalPanel = 8;
} // namespace windowLevel

/// Records the level on the window and keeps it above normal windows (levels above 0) or
/// among them. Where the desktop backend can, the window changes in place
/// (Desktop::setLevelInPlace). Elsewhere it sets or clears Qt::WindowStaysOnTopHint, which
/// recreates the native window: a visible window is then shown again and raised.
void setWindowLevel(QWidget* window, int level);

/// The level recorded by setWindowLevel (0 when none was set).
int windowLevelOf(const QWidget* window);

} // namespace furrowkin
