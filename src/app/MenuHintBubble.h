#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class QEvent;
class QLabel;
class QTimer;

namespace furrowkin {

class PetWindow;

/// The hint that the menu is on the pet's right click, for a desktop without a system
/// tray, where the pet is the only way to the menu: the first time the pet comes on
/// screen, a small bubble beside the farmer says so for five seconds. Once per pet (one
/// pet per run); never while a tray is available. It takes no focus, follows the pet
/// while it is dragged, goes with the pet when it is hidden, and a click dismisses it.
class MenuHintBubble final : public QObject {
    Q_OBJECT
public:
    /// The bubble's text.
    static QString text();
    /// The object name of the bubble's window, by which it can be found among the
    /// application's top-level widgets.
    static constexpr const char* windowName = "furrowkin-menu-hint";
    /// How long the bubble stays, in milliseconds.
    static constexpr int shownMilliseconds = 5000;

    /// Watches `pet`, which owns the watcher from then on.
    static void watch(PetWindow& pet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MenuHintBubble(PetWindow& pet);
    ~MenuHintBubble() override;
    void appear();
    void place();
    void dismiss();

    PetWindow& m_pet;
    bool m_used = false;
    QRect m_farmer; ///< the pet's drawn box in the window, taken once when the bubble appears
    std::unique_ptr<QLabel> m_bubble;
    QTimer* m_timer = nullptr;
};

} // namespace furrowkin
