#pragma once

#include <QWidget>

namespace furrowkin {

/// The pet's window without the pet: frameless, translucent, 260 x 250, shown.
/// Its only paint is the clearing of the background when it is exposed.
inline void showFloorWindow(QWidget& window) {
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint |
                          Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(260, 250);
    window.show();
}

} // namespace furrowkin
