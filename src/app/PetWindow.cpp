#include "app/PetWindow.h"

#include "platform/x11/X11Windows.h"

#include <QPointer>
#include <QShowEvent>
#include <QTimer>

namespace furrowkin {

PetWindow::PetWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(width, height);
    setWindowTitle(QStringLiteral("furrowkin"));
}

void PetWindow::orderFrontRegardless() {
    show();
    raise();
}

void PetWindow::orderOut() {
    hide();
}

void PetWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The native window exists but is not mapped yet: the properties set now are what
    // the window manager reads at the map. The client messages sent once the window
    // is mapped cover a window manager that has already taken the window over. The
    // native id is new after every close, so this runs on every show.
    x11::setOnAllWorkspaces(this);
    QTimer::singleShot(0, this, [self = QPointer<PetWindow>(this)] {
        if (self && self->isVisible())
            x11::setOnAllWorkspaces(self);
    });
}

} // namespace furrowkin
