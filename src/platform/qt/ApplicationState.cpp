/*
 * Holds the hidden flag in one never-destroyed object and signals its changes.
 */
#include "platform/qt/ApplicationState.h"

#include <QApplication>

namespace furrowkin {

ApplicationState& ApplicationState::instance() {
    static ApplicationState* state = new ApplicationState();
    return *state;
}

void ApplicationState::setHidden(bool hidden) {
    if (hidden == m_hidden)
        return;
    // Stored before the signal, so a slot that reads isHidden() sees the new value.
    m_hidden = hidden;
    if (hidden)
        emit didHide();
    else
        emit didUnhide();
}

bool ApplicationState::isActive() {
    return QApplication::activeWindow() != nullptr;
}

} // namespace furrowkin
