#pragma once

#include <QObject>

namespace furrowkin {

/// The application-wide state that desktop toolkits elsewhere keep on the application
/// object: the activation policy and the hidden flag. Linux desktops have neither, so
/// this object records them; the shell and the interaction checks drive them.
class ApplicationState final : public QObject {
    Q_OBJECT
public:
    /// Accessory: no taskbar presence (the pet is a tool window). Regular: a normal
    /// foreground application, while the settings window is shown.
    enum class Policy { regular, accessory };

    static ApplicationState& instance();

    Policy activationPolicy() const { return m_policy; }
    void setActivationPolicy(Policy policy) { m_policy = policy; }

    bool isHidden() const { return m_hidden; }
    /// Changes the hidden flag and emits didHide / didUnhide on a change.
    void setHidden(bool hidden);

    /// Whether one of the application's windows is active (QApplication::activeWindow).
    static bool isActive();

signals:
    void didHide();
    void didUnhide();

private:
    ApplicationState() = default;
    Policy m_policy = Policy::regular;
    bool m_hidden = false;
};

} // namespace furrowkin
