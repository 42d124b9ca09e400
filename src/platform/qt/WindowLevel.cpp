#include "platform/qt/WindowLevel.h"

#include "platform/Desktop.h"

#include <QVariant>
#include <QWidget>

namespace furrowkin {

namespace {
constexpr const char* levelProperty = "furrowkinWindowLevel";

} // namespace

void setWindowLevel(QWidget* window, int level) {
    if (!window)
        return;
    window->setProperty(levelProperty, level);
    // In place where the desktop can: Qt's flag change would give the window a new native
    // window (new id, a flash, its shapes and place set anew).
    if (Desktop::current().setLevelInPlace(window, level))
        return;
    const bool onTop = level > windowLevel::normal;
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
