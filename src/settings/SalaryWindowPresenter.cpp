#include "settings/SalaryWindowPresenter.h"

#include "platform/Desktop.h"
#include "platform/qt/WindowLevel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace furrowkin {

namespace {

/// The deferred second activation after a presentation: window managers may hand the
/// focus elsewhere while the window is being mapped.
constexpr int reactivationDelayMs = 100;

} // namespace

void SalaryWindowPresenter::present() {
    if (!m_previousPolicy)
        m_previousPolicy = ApplicationState::instance().activationPolicy();
    setWindowLevel(&m_window, windowLevel::modalPanel);
    ApplicationState::instance().setActivationPolicy(ApplicationState::Policy::regular);
    // An iconified window keeps its state through a hide and a show: clear it, or the
    // window would be mapped iconic again.
    if (m_window.isMinimized())
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    // Qt writes the window's hints afresh when it maps it or changes its flags.
    Desktop::current().offerOnlyMoveAndClose(&m_window);
    keepAboveOwner();
    m_selectWage = true;
    activate();
    // `this` as the context object drops the call when the presenter is gone first.
    QTimer::singleShot(reactivationDelayMs, this, [this] { reactivate(); });
}

void SalaryWindowPresenter::keepAboveOwner() {
    if (!m_window.isVisible())
        return;
    QWidget* owner = m_owner ? m_owner() : nullptr;
    Desktop::current().setTransientForGroup(&m_window, owner != nullptr);
    if (owner && owner->isVisible())
        Desktop::current().stackAbove(&m_window, owner);
}

void SalaryWindowPresenter::restorePolicy() {
    if (m_previousPolicy)
        ApplicationState::instance().setActivationPolicy(*m_previousPolicy);
    m_previousPolicy.reset();
}

void SalaryWindowPresenter::reactivate() {
    if (!m_window.isVisible())
        return;
    activate();
}

void SalaryWindowPresenter::activate() {
    // A window the window manager iconified, or keeps on another desktop, is brought
    // back and here before it is raised and focused.
    Desktop::current().deiconify(&m_window);
    Desktop::current().activateOnCurrentDesktop(&m_window);
    m_window.raise();
    m_window.activateWindow();
    // A platform that kept the native window focused while it was hidden reports no
    // activation when it is shown again; the widget side then believes no window is
    // active and the keyboard focus would go nowhere.
    if (const QWindow* handle = m_window.windowHandle();
        handle && handle->isActive() && QApplication::activeWindow() != &m_window)
        QApplication::setActiveWindow(&m_window);
    focusWage();
}

void SalaryWindowPresenter::focusWage() {
    // Typing after a presentation replaces the wage instead of appending to it. The
    // deferred second activation leaves a field the user is already typing in alone.
    const bool moving = m_selectWage || QApplication::focusWidget() != &m_wage;
    m_wage.setFocus(Qt::OtherFocusReason);
    if (moving)
        m_wage.selectAll();
    m_selectWage = false;
}

} // namespace furrowkin
