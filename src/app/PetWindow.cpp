#include "app/PetWindow.h"

#include "app/PetPlacement.h"
#include "platform/Desktop.h"
#include "platform/qt/AccessibleRole.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

namespace furrowkin {

PetWindow::PetWindow(QWidget* parent)
    // A normal window rather than a tool window: window managers treat a tool (utility)
    // window as transient for the whole application and keep it above the
    // application's other windows, which would put the pet over its settings window.
    // The taskbar entry a tool window avoids is kept away by the skip-taskbar state
    // set with the workspace membership on every show.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(width, height);
    setWindowTitle(QStringLiteral("furrowkin"));
    // A window to screen readers, named by its title; the pet view inside reads the label.
    setAccessibleRole(staticMetaObject, QAccessible::Window);
}

void PetWindow::orderFrontRegardless() {
    // An iconified pet is kept off the taskbar, so nothing else would bring it back.
    // Qt keeps the iconic state through a hide and a show: clear it, or the window
    // would be mapped iconic again.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    Desktop::current().deiconify(this);
    raise();
}

void PetWindow::orderOut() {
    hide();
}

QRect PetWindow::drawnBounds() const {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    const_cast<PetWindow*>(this)->render(&image);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return rect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {

QList<QRect> screenRects(bool usable) {
    QList<QRect> rects;
    for (const QScreen* screen : QGuiApplication::screens())
        rects.append(usable ? screen->availableGeometry() : screen->geometry());
    return rects;
}

} // namespace

QPoint PetWindow::withinReach(QPoint asked) const {
    return petPlacement::withinReach(asked, drawnBounds(), screenRects(false), screenRects(true));
}

bool PetWindow::bringOntoScreens() {
    // Most of it: more than half of the drawn part's box lies on one screen.
    if (petPlacement::mostlyOnAScreen(drawnBounds().translated(pos()), screenRects(false)))
        return false;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return false;
    move(primary->availableGeometry().center() - QPoint(width / 2, height / 2));
    return true;
}

void PetWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The native window exists but is not mapped yet: the properties set now are what
    // the window manager reads at the map. The client messages sent once the window
    // is mapped cover a window manager that has already taken the window over. The
    // native id is new after every close, so this runs on every show.
    Desktop::current().setOnAllWorkspaces(this);
    Desktop::current().keepOnAllWorkspaces(*this);
    QTimer::singleShot(0, this, [self = QPointer<PetWindow>(this)] {
        if (self && self->isVisible())
            Desktop::current().setOnAllWorkspaces(self);
    });
    // A window manager busy taking the window back from a hide just before can drop the
    // map of this show and leave the pet unmapped while it counts as shown: look again
    // a few times in the first seconds and map it again if so.
    for (const int ms : {250, 750, 1500, 3000, 6000})
        QTimer::singleShot(ms, this, [self = QPointer<PetWindow>(this)] {
            if (self && self->isVisible())
                Desktop::current().remapIfLost(self);
        });
}

} // namespace furrowkin
