#pragma once

#include <QPoint>

class QWidget;

namespace furrowkin::x11 {

/// Hands a move of the window to the window manager while the left button is held: the
/// program's grab of the pointer is given up and _NET_WM_MOVERESIZE names `pointer` (the
/// pointer's place now, in Qt's global coordinates), from which the manager moves the
/// window with it. False without a window manager or a native window.
bool startWindowMove(QWidget* window, QPoint pointer);

/// Looks at a move of the window handed to the window manager: false while the left
/// button is held (the move goes on). Once it is up, a manager that still holds the
/// pointer grab took the move after the release and waits for one that will not come: its
/// move is cancelled (_NET_WM_MOVERESIZE_CANCEL). True when the move is over (also
/// without an X connection or a native window).
bool endStuckWindowMove(QWidget* window);

} // namespace furrowkin::x11
