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

/// Whether a window manager runs: one has announced itself on the root window through
/// _NET_SUPPORTING_WM_CHECK (a check window that names itself the same way).
bool windowManagerRuns();

/// Makes `window` transient for its whole window group (WM_TRANSIENT_FOR the root
/// window, which openbox, xfwm4 and metacity read as "above every window of my
/// group"; Qt puts all of an application's windows in one group), or removes the
/// relation. Window managers then keep it above the application's other windows
/// whatever raises those later: a click, a map after a hide, a level change. A relation
/// to one window would not do: it ends when that window is unmapped and is not taken up
/// again when it is mapped. Qt removes the property whenever it maps a normal window,
/// so call this after every show.
bool setTransientForGroup(QWidget* window, bool transient);

/// Puts `upper` directly above `lower` in the stacking order when no window manager
/// runs (then nothing else keeps the order: the last window raised is on top). With a
/// window manager the request goes through the manager as an ordinary restack request.
/// False when either window is not on screen.
bool stackAbove(QWidget* upper, const QWidget* lower);

/// Puts the window above normal windows, or back among them, without a new native window:
/// a _NET_WM_STATE_ABOVE request to the window manager for a window it manages; otherwise
/// the window's own _NET_WM_STATE (what a manager reads at the map), and without a
/// manager the window is raised. False without an X connection or a native window.
bool setKeptAbove(QWidget* window, bool above);

/// Moves the window to the desktop the user is on (_NET_CURRENT_DESKTOP) unless it is
/// already there or on every desktop, and asks the window manager to activate it
/// (_NET_ACTIVE_WINDOW). False without a window manager or a native window.
bool activateOnCurrentDesktop(QWidget* window);

/// Asks window managers to offer no minimise and no maximise for a fixed-size window:
/// the Motif hints (move and close only; title, border and window menu) and
/// _NET_WM_ALLOWED_ACTIONS without the minimise and maximise actions. Qt rewrites the
/// Motif hints when the window flags change, so call this after every such change.
bool offerOnlyMoveAndClose(QWidget* window);

} // namespace furrowkin::x11
