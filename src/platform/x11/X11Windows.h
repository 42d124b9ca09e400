#pragma once

#include <QPoint>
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

/// Whether the window manager holds the window iconified (ICCCM WM_STATE IconicState,
/// or _NET_WM_STATE_HIDDEN on a mapped-by-the-client window).
bool isIconic(const QWidget* window);

/// Brings an iconified window back to the normal state, whatever the window manager
/// remembers. With the manager that iconified it, a map request (ICCCM 4.1.4); when the
/// window is still iconic 600 ms later, or X counts it as mapped already (a manager
/// started after the iconify holds it so), it is withdrawn and mapped again as a new
/// normal window, keeping its id, shapes, place and states. Without a window manager the
/// iconic state left behind is cleared and the window mapped. Nothing when it is not
/// iconified; true when something was sent.
bool deiconify(QWidget* window);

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

/// Maps again a window the application shows but the X server holds unmapped and
/// unmanaged (a direct child of the root, not iconic). A window manager still taking a
/// just-hidden window back when the show's map request arrives drops that request and
/// then leaves the window unmapped: seen with openbox under load after a quick hide and
/// show. True when a map was sent; false without an X connection or when nothing was lost.
bool remapIfLost(QWidget* window);

} // namespace furrowkin::x11
