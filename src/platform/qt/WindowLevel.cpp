#include "platform/qt/WindowLevel.h"

#include <QVariant>
#include <QWidget>

namespace furrowkin {

namespace {
constexpr const char* levelProperty = "furrowkinWindowLevel";
}

void setWindowLevel(QWidget* window, int level) {
    if (!window)
        return;
    window->setProperty(levelProperty, level);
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
