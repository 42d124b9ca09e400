#pragma once

#include <QPoint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace furrowkin {

class FramePresenter;

/// What the layers above need of the desktop the windows live on: workspaces, stacking
/// and levels, minimise and restore, moves handed to the window manager, and the frame
/// presenter. Each desktop backend (platform/x11, platform/offscreen) implements it; CMake
/// picks which backends are built, and current() the one this process talks to. Callers
/// never name a backend. A backend that cannot do a thing answers false (or nothing), as
/// the documentation of each call says, and the caller keeps Qt's own behaviour.
class Desktop {
public:
    /// The backend of this process: the window system's while the application is
    /// connected to one, otherwise the one without a window system.
    static Desktop& current();

    virtual ~Desktop() = default;

    // --- the window system ------------------------------------------------------------

    /// Whether the application talks to a real window system (the offscreen platform has
    /// none even where it offers X11's native interface).
    virtual bool connected() = 0;
    /// Whether a window manager runs.
    virtual bool windowManagerRuns() = 0;

    // --- workspaces -----------------------------------------------------------------

    /// Puts a top-level window on every workspace and keeps it out of taskbars and
    /// pagers. Window ids change when a window is closed and shown again, so call this
    /// after every show. False when nothing was set.
    virtual bool setOnAllWorkspaces(QWidget* window) = 0;
    /// Keeps `window` on every workspace whatever the window manager does to it later;
    /// once per window.
    virtual void keepOnAllWorkspaces(QWidget& window) = 0;
    /// Moves the window to the workspace the user is on (unless it is already there or
    /// on every one) and asks the window manager to activate it.
    virtual bool activateOnCurrentDesktop(QWidget* window) = 0;

    // --- stacking and levels ----------------------------------------------------------

    /// The given top-level windows that are on screen, front to back, in the current
    /// stacking order; empty without a window system.
    virtual std::vector<const QWidget*>
    onScreenFrontToBack(const std::vector<const QWidget*>& windows) = 0;
    /// Makes `window` stay above every window of the application, whatever raises those
    /// later, or removes that relation. Call after every show.
    virtual bool setTransientForGroup(QWidget* window, bool transient) = 0;
    /// Puts `upper` directly above `lower`. False when either window is not on screen.
    virtual bool stackAbove(QWidget* upper, const QWidget* lower) = 0;
    /// Gives the window its level (see windowLevel) in place, without a new native
    /// window, and keeps it there at every show. False when the backend cannot: the
    /// caller then changes Qt's stays-on-top flag.
    virtual bool setLevelInPlace(QWidget* window, int level) = 0;

    // --- minimise and restore ---------------------------------------------------------

    /// Whether the window manager holds the window minimised.
    virtual bool isIconic(const QWidget* window) = 0;
    /// Brings a minimised window back to the normal state, whatever the window manager
    /// remembers; true when something was sent.
    virtual bool deiconify(QWidget* window) = 0;
    /// Maps again a window the application shows but the window system holds unmapped
    /// and unmanaged; true when a map was sent.
    virtual bool remapIfLost(QWidget* window) = 0;
    /// Asks the window manager to offer only move and close for a fixed-size window.
    /// Call after every change of the window flags.
    virtual bool offerOnlyMoveAndClose(QWidget* window) = 0;

    // --- moves --------------------------------------------------------------------------

    /// Hands a move of the window to the window manager while the left button is held,
    /// from `pointer` (Qt's global coordinates). False when the caller is to move it.
    virtual bool startWindowMove(QWidget* window, QPoint pointer) = 0;
    /// Looks at a move handed over by startWindowMove: false while it goes on, true once
    /// it is over (a move the manager still holds after the release is cancelled).
    virtual bool endStuckWindowMove(QWidget* window) = 0;

    // --- frames ---------------------------------------------------------------------------

    /// A presenter for a translucent top-level window; null where frames go through Qt's
    /// paint path.
    virtual std::unique_ptr<FramePresenter> presenterFor(QWidget* window) = 0;
};

/// Probes of the display servers before Qt opens one, so that a missing one is reported
/// in the program's own words instead of Qt's abort.
namespace displayProbe {
/// Whether an X server answers on `display` (DISPLAY's form). False in a build without
/// the X11 backend.
bool xServerAnswers(const std::string& display);
} // namespace displayProbe

} // namespace furrowkin
