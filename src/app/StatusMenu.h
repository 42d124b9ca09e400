#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace furrowkin {

class FarmerView;

/// The status menu and the tray item that opens it: "显示 / 隐藏", "置顶", the two scenes,
/// "薪资与时间设置…" and "退出 furrowkin" (Ctrl+Q). The same menu is the pet's context
/// menu. Its items call the commands it is given (the delegate's); their states follow
/// the pet.
class StatusMenu final : public QObject {
    Q_OBJECT
public:
    /// What the items do.
    struct Commands {
        std::function<void()> toggle;
        std::function<void()> pin;
        /// Whether the pet is pinned now: the pin item's check follows it.
        std::function<bool()> pinned;
        /// Switches to the scene of a scene item.
        std::function<void(QAction*)> changeStyle;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    /// Builds the menu and shows the tray item wherever a tray may appear. Without any
    /// tray an ordinary run says once on standard error where the menu is; an isolated
    /// run (`isolated`) stays quiet.
    StatusMenu(Commands commands, bool isolated);
    ~StatusMenu() override;

    StatusMenu(const StatusMenu&) = delete;
    StatusMenu& operator=(const StatusMenu&) = delete;

    /// Enabled and checked states of the pin and scene items from the pet (none before
    /// the first-use setup made one).
    void update(const FarmerView* pet);

    QMenu* menu() const { return m_menu.get(); }
    QSystemTrayIcon* status() const { return m_status.get(); }
    QAction* pinItem() const { return m_pinItem; }
    const std::vector<QAction*>& styleItems() const { return m_styleItems; }

private:
    Commands m_commands;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_pinItem = nullptr;
    std::vector<QAction*> m_styleItems;
    std::unique_ptr<QSystemTrayIcon> m_status;
};

} // namespace furrowkin
