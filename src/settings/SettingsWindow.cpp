#include "settings/SettingsWindow.h"

#include "platform/qt/AccessibleRole.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace furrowkin {

SettingsWindow::SettingsWindow(QWidget* parent)
    // A dialog: metacity keeps a window above the rest of its application's windows
    // only when it is of a transient type (dialog, utility) as well as transient for the
    // group (measured); openbox and xfwm4 need the group transience alone.
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
    // The window is hidden and shown again for every presentation, never destroyed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Screen readers announce it as the dialog it is, by its title.
    setAccessibleRole(staticMetaObject, QAccessible::Dialog);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Accepting lets Qt hide the window; the controller decides what a close means.
    event->accept();
    emit willClose();
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        emit cancelRequested();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A line edit emits returnPressed and then passes the key on to its window;
        // that Return has already been handled, so only a Return that did not come
        // from a field saves here.
        if (qobject_cast<QLineEdit*>(focusWidget())) {
            event->ignore();
            return;
        }
        event->accept();
        emit saveRequested();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace furrowkin
