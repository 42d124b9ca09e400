/*
 * Chooses the desktop backend and implements the X11 one, mostly by forwarding to free functions
 * in x11. Setting a level takes more: a filter that repeats the state at each show, a request made
 * at once, and AboveKeeper. displayProbe stands apart and tests a display over a short connection
 * of its own.
 */
#include "platform/x11/X11Desktop.h"

#include "platform/offscreen/OffscreenDesktop.h"
#include "platform/qt/DirectChild.h"
#include "platform/qt/WindowLevel.h"
#include "platform/x11/X11AboveKeeper.h"
#include "platform/x11/X11AllWorkspacesKeeper.h"
#include "platform/x11/X11Deiconify.h"
#include "platform/x11/X11Presenter.h"
#include "platform/x11/X11WindowMove.h"
#include "platform/x11/X11Windows.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

namespace furrowkin {

Desktop& Desktop::current() {
    if (x11::available())
        return x11::Desktop::instance();
    return OffscreenDesktop::instance();
}

namespace displayProbe {
bool xServerAnswers(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error is read from it and it is
    // disconnected in either case.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return !failed;
}
} // namespace displayProbe

namespace x11 {
namespace {

// Worked out from the window at each use, so LevelOnShow stores no level that could go stale.
bool keptAbove(const QWidget& window) {
    return windowLevelOf(&window) > windowLevel::normal;
}

/// Gives the window its level again at every show. A window manager erases a window's
/// states when it is hidden; they are written before the map (the show event comes before
/// it) and asked for once more right after it, for a manager still letting go of the
/// window when the show began.
class LevelOnShow final : public QObject {
public:
    static void ensure(QWidget& window) {
        if (!directChild<LevelOnShow>(window))
            new LevelOnShow(window);
    }

private:
    // As a child of the window, the filter lives as long as the window does and ensure() can find
    // it there.
    explicit LevelOnShow(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Spontaneous shows come from the window system, not from the application's own show call,
        // and are left alone.
        if (event->type() != QEvent::Show || event->spontaneous())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        setKeptAbove(window, keptAbove(*window));
        // Runs once control is back in the event loop, when the show has gone through. The filter
        // as context cancels the call if it is destroyed first, and a window hidden again by then
        // is skipped.
        QTimer::singleShot(0, this, [self = QPointer<QWidget>(window)] {
            if (self && self->isVisible())
                setKeptAbove(self, keptAbove(*self));
        });
        return false;
    }
};

} // namespace

Desktop& Desktop::instance() {
    static Desktop desktop;
    return desktop;
}

bool Desktop::connected() {
    return available();
}

bool Desktop::windowManagerRuns() {
    // The x11:: is needed: the bare name would find this member and call itself without end.
    return x11::windowManagerRuns();
}

bool Desktop::setOnAllWorkspaces(QWidget* window) {
    return x11::setOnAllWorkspaces(window);
}

void Desktop::keepOnAllWorkspaces(QWidget& window) {
    // Reacts to later changes of the property only; putting the window on all workspaces in the
    // first place is up to setOnAllWorkspaces().
    AllWorkspacesKeeper::keep(window);
}

bool Desktop::activateOnCurrentDesktop(QWidget* window) {
    return x11::activateOnCurrentDesktop(window);
}

std::vector<const QWidget*>
Desktop::onScreenFrontToBack(const std::vector<const QWidget*>& windows) {
    return x11::onScreenFrontToBack(windows);
}

bool Desktop::setTransientForGroup(QWidget* window, bool transient) {
    return x11::setTransientForGroup(window, transient);
}

bool Desktop::stackAbove(QWidget* upper, const QWidget* lower) {
    return x11::stackAbove(upper, lower);
}

bool Desktop::setLevelInPlace(QWidget* window, int level) {
    // The filter serves later shows, the next call the window as it is now.
    LevelOnShow::ensure(*window);
    // The state is a plain yes or no: normal and lower levels pass false, while AboveKeeper gets
    // the level itself.
    setKeptAbove(window, level > windowLevel::normal);
    AboveKeeper::instance().keep(window, level);
    return true;
}

bool Desktop::isIconic(const QWidget* window) {
    return x11::isIconic(window);
}

bool Desktop::deiconify(QWidget* window) {
    return x11::deiconify(window);
}

bool Desktop::remapIfLost(QWidget* window) {
    return x11::remapIfLost(window);
}

bool Desktop::offerOnlyMoveAndClose(QWidget* window) {
    return x11::offerOnlyMoveAndClose(window);
}

bool Desktop::startWindowMove(QWidget* window, QPoint pointer) {
    return x11::startWindowMove(window, pointer);
}

bool Desktop::endStuckWindowMove(QWidget* window) {
    return x11::endStuckWindowMove(window);
}

std::unique_ptr<FramePresenter> Desktop::presenterFor(QWidget* window) {
    // The translucency attribute is read at this call, so it must be set on the window beforehand.
    if (!window || !window->testAttribute(Qt::WA_TranslucentBackground) || !Presenter::available())
        return nullptr;
    return std::make_unique<Presenter>(window);
}

} // namespace x11
} // namespace furrowkin
