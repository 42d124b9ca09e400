#include "platform/qt/WindowFacts.h"

#include "platform/Desktop.h"
#include "platform/qt/ApplicationState.h"
#include "platform/qt/DirectChild.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace furrowkin {

namespace {

/// The top-level widget that plays the view's window, or none. A parentless view
/// counts as its own window only once a native window exists for it (it was shown or
/// created); a bare widget that was never shown is not on any window.
QWidget* windowOf(const QWidget& view) {
    QWidget* top = view.window();
    if (top != &view)
        return top;
    return view.windowHandle() ? top : nullptr;
}

/// What both pointer watches below share: the window they act on, where it stood when
/// the press began, where the press was, and how a watch ends. A watch is a child of the
/// window's native handle and filters the handle's own mouse events, which keep coming to
/// it while the button is held.
class PointerWatch : public QObject {
protected:
    PointerWatch(QWidget& window, QWindow& handle, QPoint origin)
        : QObject(&handle), m_window(&window), m_origin(origin), m_fallbackPress(QCursor::pos()) {
        handle.installEventFilter(this);
    }

    /// The press's place in global coordinates: the event point keeps it, so motion that
    /// arrived before the watch started is not lost.
    QPointF pressOf(const QMouseEvent& mouse) const {
        const QPointF press = mouse.points().front().globalPressPosition();
        return press.isNull() ? m_fallbackPress : press;
    }

    /// Ends the watch; a press right after it starts a new one at once.
    void finish(QObject* watched) {
        watched->removeEventFilter(this);
        setParent(nullptr);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPoint m_origin;

private:
    QPointF m_fallbackPress;
};

/// Moves a window with the pointer while the left button stays down, for when the
/// window system refused to (no window manager offers _NET_WM_MOVERESIZE). It watches
/// the window's own mouse events, which keep coming to it while the button is held, and
/// puts the window where the pointer's travel since the press says; it ends itself at
/// the release.
class PointerDrag final : public PointerWatch {
public:
    /// Starts a drag of `window` that puts it at `origin` plus the pointer's travel since
    /// the press; none when one is under way.
    static void start(QWidget& window, QPoint origin) {
        QWindow* handle = window.windowHandle();
        if (!handle || directChild<PointerDrag>(*handle))
            return;
        new PointerDrag(window, *handle, origin);
    }

private:
    PointerDrag(QWidget& window, QWindow& handle, QPoint origin)
        : PointerWatch(window, handle, origin) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton)) {
                finish(watched);
                break;
            }
            follow(*mouse);
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                follow(*mouse);
                finish(watched);
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

    /// The window's place for the pointer in the event: origin plus the travel since
    /// the press.
    void follow(const QMouseEvent& mouse) {
        if (m_window)
            m_window->move(m_origin + (mouse.globalPosition() - pressOf(mouse)).toPoint());
    }
};

/// A press of the left button on the window that may become a move: the system move
/// starts only once the pointer has travelled the platform's drag distance with the
/// button held, so a tap stays a click. A move asked for on the press itself reaches the
/// window manager after a quick tap's release: the manager then waits for a release that
/// has already happened and swallows the next click. The gesture watches the window's own
/// mouse events; it ends at the release before the drag distance, or once the move
/// handed over is over. The window still sees a release when the pointer grab passes to
/// the manager (measured), so after the hand-over the gesture looks at the pointer itself
/// every 50 ms instead of at its events: a manager that took the
/// move after the button was already up would wait for a release that never comes, and
/// has its move cancelled (Desktop::endStuckWindowMove).
class MoveGesture final : public PointerWatch {
public:
    /// Arms a gesture on `window`, replacing one still armed there.
    static void arm(QWidget& window) {
        QWindow* handle = window.windowHandle();
        if (!handle || directChild<PointerDrag>(*handle))
            return;
        if (auto* old = directChild<MoveGesture>(*handle))
            old->finish(handle);
        new MoveGesture(window, *handle);
    }

private:
    MoveGesture(QWidget& window, QWindow& handle) : PointerWatch(window, handle, window.pos()) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_handedOver.isActive())
                break;
            if (!(mouse->buttons() & Qt::LeftButton)) {
                finish(watched);
                break;
            }
            m_press = pressOf(*mouse);
            const QPoint travel = (mouse->globalPosition() - m_press).toPoint();
            if (travel.manhattanLength() >= QGuiApplication::styleHints()->startDragDistance())
                startMove(watched);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (!m_handedOver.isActive() &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                finish(watched);
            break;
        case QEvent::MouseButtonPress:
            // The move before this press is over, whoever ended it.
            if (m_handedOver.isActive())
                finish(watched);
            break;
        default:
            break;
        }
        return false;
    }

    void startMove(QObject* watched) {
        QWindow* handle = qobject_cast<QWindow*>(watched);
        if (!m_window || !handle) {
            finish(watched);
            return;
        }
        // The window manager moves the window with the pointer from the pointer's place
        // when it is asked: the travel up to then is made first, so the point pressed
        // stays under the pointer.
        const QPoint pointer = QCursor::pos();
        m_window->move(m_origin + (QPointF(pointer) - m_press).toPoint());
        // On X11 the request is the program's own: Qt's system move, asked for on a motion
        // rather than the press, left the window where it was (measured on openbox, xfwm4
        // and metacity).
        Desktop& desktop = Desktop::current();
        if (desktop.connected() ? desktop.startWindowMove(m_window, pointer)
                                : handle->startSystemMove()) {
            connect(&m_handedOver, &QTimer::timeout, this, [this, handle] {
                if (!m_window || Desktop::current().endStuckWindowMove(m_window))
                    finish(handle);
            });
            m_handedOver.start(50);
            return;
        }
        // Without a window manager the system move is refused; the window then follows
        // the pointer by itself until the button is released.
        QWidget* window = m_window;
        finish(watched);
        PointerDrag::start(*window, m_origin);
    }

    void finish(QObject* watched) {
        m_handedOver.stop();
        PointerWatch::finish(watched);
    }

    QPointF m_press;
    QTimer m_handedOver; ///< runs from the hand-over of the move until it is over
};

class QtWindowFacts final : public WindowFacts {
public:
    bool hasWindow(const QWidget& view) const override { return windowOf(view) != nullptr; }

    bool isWindowVisible(const QWidget& view) const override {
        const QWidget* window = windowOf(view);
        return window && window->isVisible();
    }

    bool isApplicationHidden() const override { return ApplicationState::instance().isHidden(); }

    void setContentSize(QWidget& view, QSize size) override {
        if (QWidget* window = windowOf(view))
            window->resize(size);
    }

    bool startWindowDrag(QWidget& view) override {
        QWidget* window = windowOf(view);
        if (!window || !window->windowHandle())
            return false;
        MoveGesture::arm(*window);
        return true;
    }
};

} // namespace

WindowFacts& WindowFacts::system() {
    static QtWindowFacts facts;
    return facts;
}

} // namespace furrowkin
