#pragma once

class QWidget;

namespace furrowkin::x11 {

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

/// Maps again a window the application shows but the X server holds unmapped and
/// unmanaged (a direct child of the root, not iconic). A window manager still taking a
/// just-hidden window back when the show's map request arrives drops that request and
/// then leaves the window unmapped: seen with openbox under load after a quick hide and
/// show. True when a map was sent; false without an X connection or when nothing was lost.
bool remapIfLost(QWidget* window);

} // namespace furrowkin::x11
