#pragma once

#include <vector>

class QWidget;

namespace furrowkin::x11 {

/// Whether the application talks to a real X server. The offscreen platform has the
/// X11 native interface too, but without a connection.
bool available();

/// Puts a top-level window on every workspace and keeps it out of taskbars and pagers:
/// _NET_WM_DESKTOP 0xFFFFFFFF and _NET_WM_STATE_STICKY, _SKIP_TASKBAR and _SKIP_PAGER,
/// as properties (read by the window manager when the window
/// is mapped) and as client messages to the root (for a window already managed).
/// X window ids change when a window is closed and shown again, so call this after
/// every show. False without an X connection or a native window.
bool setOnAllWorkspaces(QWidget* window);

/// The given top-level windows that are on screen, front to back, in the X server's
/// current stacking order. Each window is found through its current native id and
/// the top-level ancestor under the root (the window manager's frame, if any); the
/// ids are read afresh on every call. Windows that are not on screen are left out;
/// without an X connection the result is empty.
std::vector<const QWidget*> onScreenFrontToBack(const std::vector<const QWidget*>& windows);

} // namespace furrowkin::x11
