#pragma once

#include <QSize>

class QWidget;

namespace furrowkin {

/// What the pet view needs to know about, and do to, the window that holds it and the
/// application around it. The view asks only through this interface, so tests can
/// replace the answers without a window server.
class WindowFacts {
public:
    virtual ~WindowFacts() = default;

    /// Whether the view sits in a window: it is embedded in a top-level widget, or it
    /// has been made a native top-level window of its own.
    virtual bool hasWindow(const QWidget& view) const = 0;
    /// Whether the view's window exists and is shown on screen.
    virtual bool isWindowVisible(const QWidget& view) const = 0;
    /// Whether the application as a whole is hidden (ApplicationState).
    virtual bool isApplicationHidden() const = 0;
    /// Gives the view's window the content size in points; nothing without a window.
    virtual void setContentSize(QWidget& view, QSize size) = 0;
    /// Called on a press of the left button: once the pointer has moved past the
    /// platform's drag distance (QStyleHints::startDragDistance) with the button held,
    /// the window system moves the view's window with the pointer; where it refuses (no
    /// window manager), the window follows the pointer by itself until the release. A
    /// release before that distance leaves the press a click. False when there is no
    /// native window.
    virtual bool startWindowDrag(QWidget& view) = 0;

    /// The implementation over Qt's real widgets and ApplicationState.
    static WindowFacts& system();
};

} // namespace furrowkin
