#include "app/StatusMenu.h"

#include "model/SceneStyle.h"
#include "platform/Desktop.h"
#include "platform/qt/Fonts.h"
#include "view/FarmerView.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace furrowkin {
namespace {

/// The tray icon: the glyph "锄" drawn dark on a light halo, legible on light and
/// dark panels alike.
QIcon statusGlyphIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(uiFont(std::max(10, size * 7 / 8), FontSpec::Weight::bold, false));
        const QRect box(0, 0, size, size);
        const QString glyph = QStringLiteral("锄");
        painter.setPen(QColor(255, 255, 255, 200));
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy)
                    painter.drawText(box.translated(dx, dy), Qt::AlignCenter, glyph);
        painter.setPen(QColor(0x2B, 0x1D, 0x14));
        painter.drawText(box, Qt::AlignCenter, glyph);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

/// Gives an open popup menu the shortcuts of its own items. While a popup is open it
/// holds the keyboard, and Qt matches an item's shortcut only against the window that
/// shows the menu; a menu that pops up on its own (the pet's right click, the tray) has
/// none, so Ctrl+Q would reach the menu and do nothing. The filter closes the menu and
/// chooses the item whose shortcut the key is.
class MenuShortcuts final : public QObject {
public:
    explicit MenuShortcuts(QMenu& menu) : QObject(&menu), m_menu(menu) {
        menu.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_menu || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* item : m_menu.actions()) {
            if (item->isEnabled() && item->isVisible() && !item->shortcut().isEmpty() &&
                item->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                m_menu.close();
                item->trigger();
                return true;
            }
        }
        return false;
    }

private:
    QMenu& m_menu;
};

} // namespace

StatusMenu::StatusMenu(Commands commands, bool isolated)
    : m_commands(std::move(commands)), m_menu(std::make_unique<QMenu>()) {
    QMenu* menu = m_menu.get();

    QAction* toggleItem = menu->addAction(QStringLiteral("显示 / 隐藏"));
    connect(toggleItem, &QAction::triggered, this, [this] { m_commands.toggle(); });

    m_pinItem = menu->addAction(QStringLiteral("置顶"));
    m_pinItem->setCheckable(true);
    m_pinItem->setChecked(true);
    connect(m_pinItem, &QAction::triggered, this, [this] {
        m_commands.pin();
        // A checkable item flips itself when chosen; its state follows `pinned` only.
        m_pinItem->setChecked(m_commands.pinned());
    });

    menu->addSeparator();

    const std::pair<const char*, std::string_view> scenes[] = {
        {"池塘钓鱼", sceneStyle::rawValue(SceneStyle::fishing)},
        {"农民锄地", sceneStyle::rawValue(SceneStyle::farm)},
    };
    for (const auto& [title, raw] : scenes) {
        QAction* item = menu->addAction(QString::fromUtf8(title));
        item->setCheckable(true);
        item->setChecked(false);
        item->setData(QString::fromUtf8(raw.data(), qsizetype(raw.size())));
        connect(item, &QAction::triggered, this, [this, item] { m_commands.changeStyle(item); });
        m_styleItems.push_back(item);
    }

    menu->addSeparator();

    QAction* settingsItem = menu->addAction(QStringLiteral("薪资与时间设置…"));
    connect(settingsItem, &QAction::triggered, this, [this] { m_commands.showSettings(); });

    QAction* quitItem = menu->addAction(QStringLiteral("退出 furrowkin"));
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitItem, &QAction::triggered, this, [this] { m_commands.quit(); });

    for (QAction* item : menu->actions())
        item->setEnabled(true);
    new MenuShortcuts(*menu);

    m_status = std::make_unique<QSystemTrayIcon>();
    m_status->setIcon(statusGlyphIcon());
    m_status->setToolTip(QStringLiteral("furrowkin"));
    m_status->setContextMenu(menu);
    connect(m_status.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && m_menu)
                    m_menu->popup(QCursor::pos());
            });
    // Shown wherever a tray may appear: an X11 desktop picks the icon up once a tray
    // host starts. Platforms without any tray (offscreen) are left alone.
    if (QSystemTrayIcon::isSystemTrayAvailable() || Desktop::current().connected())
        m_status->show();

    if (!QSystemTrayIcon::isSystemTrayAvailable() && !isolated) {
        std::fputs("furrowkin：没有可用的系统托盘，菜单请在桌宠上点右键打开。\n", stderr);
        std::fflush(stderr);
    }
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::update(const FarmerView* pet) {
    m_pinItem->setEnabled(pet != nullptr);
    for (QAction* item : m_styleItems) {
        item->setEnabled(pet != nullptr);
        const QVariant raw = item->data();
        const bool on = pet && raw.typeId() == QMetaType::QString &&
                        raw.toString().toStdString() == pet->selectedStyle();
        item->setChecked(on);
    }
}

} // namespace furrowkin
