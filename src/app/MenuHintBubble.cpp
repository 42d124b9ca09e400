#include "app/MenuHintBubble.h"

#include "app/PetWindow.h"
#include "platform/qt/Fonts.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace furrowkin {
namespace {

/// Space between the farmer and the bubble, in points.
constexpr int gap = 8;

/// A label on paper with a one-pixel border that goes away when clicked. It paints its
/// paper and border itself: a style sheet would give the same pixels but load Qt's
/// style-sheet engine, half a megabyte of resident memory, for this one label.
class BubbleLabel final : public QLabel {
public:
    explicit BubbleLabel(const QString& text) : QLabel(text) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, ink);
        setPalette(colours);
        // The text keeps clear of the border as it would inside a style sheet's border.
        setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.fillRect(rect(), paper);
            painter.setPen(QPen(border, borderWidth));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        QLabel::paintEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (clicked)
            clicked();
    }

private:
    static constexpr int borderWidth = 1;
    static constexpr QColor paper{0xFF, 0xF8, 0xE1};
    static constexpr QColor ink{0x3B, 0x2F, 0x24};
    static constexpr QColor border{0x8D, 0x6E, 0x4A};
};

} // namespace

QString MenuHintBubble::text() {
    return QStringLiteral("在桌宠上点右键，即可打开菜单");
}

void MenuHintBubble::watch(PetWindow& pet) {
    pet.installEventFilter(new MenuHintBubble(pet));
}

MenuHintBubble::MenuHintBubble(PetWindow& pet) : QObject(&pet), m_pet(pet) {}

MenuHintBubble::~MenuHintBubble() = default;

bool MenuHintBubble::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_pet)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // After the show has been handled, so that the pet's place and picture are set.
        if (!m_used)
            QTimer::singleShot(0, this, [this] { appear(); });
        break;
    case QEvent::Hide:
        dismiss();
        break;
    case QEvent::Move:
        if (m_bubble && m_bubble->isVisible())
            place();
        break;
    default:
        break;
    }
    return false;
}

void MenuHintBubble::appear() {
    if (m_used || !m_pet.isVisible())
        return;
    m_used = true;
    // With a tray the menu is in plain sight.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return;
    auto bubble = std::make_unique<BubbleLabel>(text());
    bubble->clicked = [this] { dismiss(); };
    // A tooltip window: above the pet, never focused, never managed by a window manager.
    bubble->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    bubble->setAttribute(Qt::WA_ShowWithoutActivating);
    bubble->setObjectName(QString::fromLatin1(windowName));
    bubble->setFont(uiFont(13, FontSpec::Weight::regular, false));
    bubble->setTextFormat(Qt::PlainText);
    bubble->setMargin(8);
    bubble->adjustSize();
    m_bubble = std::move(bubble);
    // Drawing the pet to find its box is a whole render: done once here, not at every
    // move of a drag.
    m_farmer = m_pet.drawnBounds();
    place();
    m_bubble->show();
    m_bubble->raise();
    // The timer goes with the bubble's window, outside the pet's own objects.
    m_timer = new QTimer(m_bubble.get());
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &MenuHintBubble::dismiss);
    m_timer->start(shownMilliseconds);
}

void MenuHintBubble::place() {
    if (!m_bubble)
        return;
    const QRect farmer = m_farmer.translated(m_pet.pos());
    const QSize size = m_bubble->size();
    const QScreen* screen = QGuiApplication::screenAt(farmer.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(farmer.topLeft(), size);
    // Right of the farmer at the height of his head, or left of him when that leaves the
    // screen; always whole on the screen.
    QPoint at(farmer.right() + 1 + gap, farmer.top() + farmer.height() / 4);
    if (at.x() + size.width() > area.right() + 1)
        at.setX(farmer.left() - gap - size.width());
    at.setX(
        std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(
        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    m_bubble->move(at);
}

void MenuHintBubble::dismiss() {
    if (m_timer)
        m_timer->stop();
    if (m_bubble)
        m_bubble->hide();
}

} // namespace furrowkin
