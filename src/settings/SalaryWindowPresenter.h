#pragma once

#include "platform/qt/ApplicationState.h"

#include <QObject>
#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace furrowkin {

/// Puts the settings window on the desktop: the modal-panel level, the regular
/// activation policy while it is shown (the one found at presentation comes back after),
/// an iconified or far-away window brought back, front and key above its owner, and the
/// wage field focused with its text selected.
class SalaryWindowPresenter final : public QObject {
public:
    SalaryWindowPresenter(QWidget& window, QLineEdit& wage) : m_window(window), m_wage(wage) {}

    /// Shows the window in front and key with the focus in the wage field, once more
    /// a moment later (window managers may hand the focus elsewhere while mapping it).
    void present();
    /// The window the settings window is always kept above, asked afresh each time.
    void setOwner(std::function<QWidget*()> owner) { m_owner = std::move(owner); }
    /// Keeps a visible window above its owner: transient for the application's window
    /// group while the owner exists, and restacked directly above it.
    void keepAboveOwner();
    /// Puts back the activation policy remembered at presentation, once.
    void restorePolicy();

private:
    void reactivate();
    void activate();
    void focusWage();

    QWidget& m_window;
    QLineEdit& m_wage;
    std::function<QWidget*()> m_owner;
    /// The next focusing of the wage field selects its text even when it had the focus.
    bool m_selectWage = false;
    std::optional<ApplicationState::Policy> m_previousPolicy;
};

} // namespace furrowkin
