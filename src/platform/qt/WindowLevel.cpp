#include "platform/qt/WindowLevel.h"

#include "platform/qt/DirectChild.h"
#include "platform/x11/X11AboveKeeper.h"
#include "platform/x11/X11Windows.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace furrowkin {

namespace {
constexpr const char* levelProperty = "furrowkinWindowLevel";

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
    explicit LevelOnShow(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || event->spontaneous())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        x11::setKeptAbove(window, keptAbove(*window));
        QTimer::singleShot(0, this, [self = QPointer<QWidget>(window)] {
            if (self && self->isVisible())
                x11::setKeptAbove(self, keptAbove(*self));
        });
        return false;
    }
};
} // namespace

void setWindowLevel(QWidget* window, int level) {
    if (!window)
        return;
    window->setProperty(levelProperty, level);
    const bool onTop = level > windowLevel::normal;
    if (x11::available()) {
        // In place: Qt's flag change would give the window a new native window (new id,
        // a flash, its shapes and place set anew).
        LevelOnShow::ensure(*window);
        x11::setKeptAbove(window, onTop);
        x11::AboveKeeper::instance().keep(window, level);
        return;
    }
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        window->show();
        window->raise();
    }
}

int windowLevelOf(const QWidget* window) {
    if (!window)
        return windowLevel::normal;
    const QVariant value = window->property(levelProperty);
    return value.isValid() ? value.toInt() : windowLevel::normal;
}

} // namespace furrowkin
