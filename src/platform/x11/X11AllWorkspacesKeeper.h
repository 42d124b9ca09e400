#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <cstdint>

class QWidget;

namespace furrowkin::x11 {

/// Keeps a window on every workspace whatever the window manager does to it later: a
/// manager that moves a window being dragged to the desktop the user switches to (openbox)
/// sets its _NET_WM_DESKTOP to that one desktop. The keeper, a child of the window,
/// watches the property on the window's current id and puts the window back on every
/// workspace (setOnAllWorkspaces) when the property names one desktop.
class AllWorkspacesKeeper final : public QObject, public QAbstractNativeEventFilter {
public:
    /// Starts keeping `window` on every workspace; once per window.
    static void keep(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit AllWorkspacesKeeper(QWidget& window);
    ~AllWorkspacesKeeper() override;

    /// Puts the window back on every workspace if it is on one desktop only.
    void putBack();

    QPointer<QWidget> m_window;
    std::uint32_t m_desktopAtom = 0;
    bool m_pending = false;
};

} // namespace furrowkin::x11
