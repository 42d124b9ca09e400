#include "settings/SalaryWindowController.h"

#include "model/SalaryDraft.h"
#include "platform/Desktop.h"
#include "platform/core/Fatal.h"
#include "platform/core/Instant.h"
#include "platform/core/Numbers.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/ImageFile.h"
#include "platform/qt/WindowLevel.h"
#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace furrowkin {

namespace {

constexpr int contentWidth = 440;
constexpr int contentHeight = 330;
/// The deferred second activation after a presentation: window managers may hand the
/// focus elsewhere while the window is being mapped.
constexpr int reactivationDelayMs = 100;

/// The layout below is written with the origin at the bottom-left corner of the
/// content area, y growing upward; Qt's origin is the top-left corner.
QRect frame(int x, int y, int width, int height) {
    return QRect(x, contentHeight - y - height, width, height);
}

QFont pixelFont(int pixelSize) {
    return uiFont(pixelSize, FontSpec::Weight::regular, false);
}

QLabel* addLabel(QWidget* parent, const QRect& geometry, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setFont(pixelFont(13));
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

const char* const headingFirstUse = "首次使用，请先设置日薪与上下班时间";
const char* const headingEditing = "按北京时间，工作时段内均匀累计";
const char* const cancelFirstUse = "退出";
const char* const cancelEditing = "取消";
const char* const hintFirstUse = "三项必填；保存有效配置后才开始显示桌面金额。";
const char* const hintEditing = "保存前请检查日薪及时间格式。";

} // namespace

SalaryWindowController::SalaryWindowController(
    std::function<std::optional<SalarySettings>()> current,
    std::function<SaveResult(const SalarySettings&)> onSave, std::function<void()> onSetupCancelled)
    : m_current(std::move(current)), m_onSave(std::move(onSave)),
      m_onSetupCancelled(std::move(onSetupCancelled)) {
    require(static_cast<bool>(m_current), "SalaryWindowController needs a current-settings source");
    require(static_cast<bool>(m_onSave), "SalaryWindowController needs a save callback");
    if (!m_onSetupCancelled)
        m_onSetupCancelled = [] {};

    m_window = std::make_unique<SettingsWindow>();
    SettingsWindow* window = m_window.get();
    window->setWindowTitle(windowTitle());
    window->setFixedSize(contentWidth, contentHeight);

    m_heading = addLabel(window, frame(24, 280, 396, 22));

    struct Row {
        const char* caption;
        int y;
        QLineEdit** field;
        const char* placeholder;
    };
    const Row rows[] = {
        {"日薪（元）", 234, &m_wage, "请输入日薪"},
        {"上班时间（HH:mm）", 192, &m_start, "HH:mm"},
        {"下班时间（HH:mm）", 150, &m_end, "HH:mm"},
    };
    const QFont fieldFont = uiFont(14, FontSpec::Weight::regular, true);
    for (const Row& row : rows) {
        QLabel* caption =
            addLabel(window, frame(24, row.y + 3, 178, 24), QString::fromUtf8(row.caption));
        auto* field = new QLineEdit(window);
        // A screen reader names the field by its caption, which labels it.
        caption->setBuddy(field);
        field->setAccessibleName(caption->text());
        field->setGeometry(frame(210, row.y, 198, 28));
        field->setFont(fieldFont);
        field->setPlaceholderText(QString::fromUtf8(row.placeholder));
        field->setFocusPolicy(Qt::StrongFocus);
        *row.field = field;
    }

    // Tab runs through the three fields only and wraps from the end field to the wage.
    QWidget::setTabOrder(m_wage, m_start);
    QWidget::setTabOrder(m_start, m_end);
    QWidget::setTabOrder(m_end, m_wage);

    addLabel(window, frame(24, 112, 390, 22),
             QString::fromUtf8("24 小时制；下班时间须晚于上班时间（同日）。"));

    m_summary = addLabel(window, frame(24, 88, 390, 20));
    setTextColor(m_summary, window->palette().color(QPalette::PlaceholderText));

    m_errorLabel = addLabel(window, frame(24, 45, 390, 40));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(m_errorLabel, QColor(0xFF, 0x3B, 0x30));

    m_cancelButton = new QPushButton(QString::fromUtf8(cancelEditing), window);
    m_cancelButton->setGeometry(frame(242, 10, 80, 30));
    m_saveButton = new QPushButton(QString::fromUtf8("保存"), window);
    m_saveButton->setGeometry(frame(326, 10, 86, 30));
    m_saveButton->setDefault(true);
    // The keyboard stays in the fields: Return saves and Escape cancels from any of
    // them, so the buttons take no focus and stay out of the Tab cycle.
    for (QPushButton* button : {m_cancelButton, m_saveButton}) {
        button->setFont(pixelFont(13));
        button->setFocusPolicy(Qt::NoFocus);
    }

    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelSettings(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveSettings(); });
    for (QLineEdit* field : {m_wage, m_start, m_end}) {
        connect(field, &QLineEdit::textChanged, this, [this] { draftChanged(); });
        connect(field, &QLineEdit::returnPressed, this, [this] { saveSettings(); });
    }
    connect(window, &SettingsWindow::willClose, this, [this] { windowWillClose(); });
    connect(window, &SettingsWindow::cancelRequested, this, [this] { cancelSettings(); });
    connect(window, &SettingsWindow::saveRequested, this, [this] { saveSettings(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.center() - QPoint(contentWidth / 2, contentHeight / 2));
    }
}

SalaryWindowController::~SalaryWindowController() = default;

QWidget* SalaryWindowController::window() const {
    return m_window.get();
}

QString SalaryWindowController::windowTitle() {
    return QString::fromUtf8("薪资与时间设置");
}

bool SalaryWindowController::firstUse() const {
    return !m_current().has_value();
}

void SalaryWindowController::refill() {
    m_hasPresented = true;
    const std::optional<SalarySettings> settings = m_current();
    m_heading->setText(QString::fromUtf8(settings ? headingEditing : headingFirstUse));
    m_cancelButton->setText(QString::fromUtf8(settings ? cancelEditing : cancelFirstUse));
    const SalaryDraft draft(settings);
    m_wage->setText(QString::fromStdString(draft.wage));
    m_start->setText(QString::fromStdString(draft.start));
    m_end->setText(QString::fromStdString(draft.end));
    m_errorLabel->clear();
    draftChanged();
}

void SalaryWindowController::present() {
    if (!m_window)
        return;
    if (!m_hasPresented || !m_window->isVisible())
        refill();
    if (!m_previousPolicy)
        m_previousPolicy = ApplicationState::instance().activationPolicy();
    setWindowLevel(m_window.get(), windowLevel::modalPanel);
    ApplicationState::instance().setActivationPolicy(ApplicationState::Policy::regular);
    // An iconified window keeps its state through a hide and a show: clear it, or the
    // window would be mapped iconic again.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    // Qt writes the window's hints afresh when it maps it or changes its flags.
    Desktop::current().offerOnlyMoveAndClose(m_window.get());
    keepAboveOwner();
    m_selectWage = true;
    activate();
    // `this` as the context object drops the call when the controller is gone first.
    QTimer::singleShot(reactivationDelayMs, this, [this] { reactivate(); });
}

void SalaryWindowController::keepAboveOwner() {
    if (!m_window || !m_window->isVisible())
        return;
    QWidget* owner = m_owner ? m_owner() : nullptr;
    Desktop::current().setTransientForGroup(m_window.get(), owner != nullptr);
    if (owner && owner->isVisible())
        Desktop::current().stackAbove(m_window.get(), owner);
}

void SalaryWindowController::reactivate() {
    if (!m_window || !m_window->isVisible())
        return;
    activate();
}

void SalaryWindowController::activate() {
    // A window the window manager iconified, or keeps on another desktop, is brought
    // back and here before it is raised and focused.
    Desktop::current().deiconify(m_window.get());
    Desktop::current().activateOnCurrentDesktop(m_window.get());
    m_window->raise();
    m_window->activateWindow();
    // A platform that kept the native window focused while it was hidden reports no
    // activation when it is shown again; the widget side then believes no window is
    // active and the keyboard focus would go nowhere.
    if (const QWindow* handle = m_window->windowHandle();
        handle && handle->isActive() && QApplication::activeWindow() != m_window.get())
        QApplication::setActiveWindow(m_window.get());
    focusWage();
}

void SalaryWindowController::focusWage() {
    // Typing after a presentation replaces the wage instead of appending to it. The
    // deferred second activation leaves a field the user is already typing in alone.
    const bool moving = m_selectWage || QApplication::focusWidget() != m_wage;
    m_wage->setFocus(Qt::OtherFocusReason);
    if (moving)
        m_wage->selectAll();
    m_selectWage = false;
}

void SalaryWindowController::draftChanged() {
    const auto settings = validated();
    if (settings) {
        const double hours =
            static_cast<double>(settings->endMinute - settings->startMinute) / 60.0;
        const double perHour = settings->dayWage / hours;
        std::string text = "工作 ";
        appendFixed2(text, hours);
        text += " 小时 · 每小时 ";
        appendFixed2(text, perHour);
        text += " 元";
        m_summary->setText(QString::fromStdString(text));
    } else {
        m_summary->setText(QString::fromUtf8(firstUse() ? hintFirstUse : hintEditing));
    }
    m_errorLabel->clear();
}

std::expected<SalarySettings, InputError> SalaryWindowController::validated() const {
    return SalaryDraft(m_wage->text().toStdString(), m_start->text().toStdString(),
                       m_end->text().toStdString())
        .validated();
}

void SalaryWindowController::saveSettings() {
    const auto settings = validated();
    if (!settings) {
        m_errorLabel->setText(QString::fromStdString(std::string(message(settings.error()))));
        return;
    }
    const SaveResult saved = m_onSave(*settings);
    if (!saved) {
        m_errorLabel->setText(QString::fromStdString(saved.error()));
        return;
    }
    dismiss();
}

void SalaryWindowController::cancelSettings() {
    dismiss();
    if (firstUse())
        m_onSetupCancelled();
}

void SalaryWindowController::dismiss() {
    if (m_window)
        m_window->hide();
    restorePolicy();
    left();
}

void SalaryWindowController::left() {
    if (m_onLeave)
        m_onLeave();
}

void SalaryWindowController::restorePolicy() {
    if (m_previousPolicy)
        ApplicationState::instance().setActivationPolicy(*m_previousPolicy);
    m_previousPolicy.reset();
}

void SalaryWindowController::windowWillClose() {
    restorePolicy();
    left();
    if (firstUse())
        m_onSetupCancelled();
}

bool SalaryWindowController::cachePreview(const QString& path) {
    if (!m_window || path.isEmpty())
        return false;
    QImage image(m_window->size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return false;
    image.setDevicePixelRatio(1.0);
    image.fill(QColor::fromRgbF(0.94f, 0.94f, 0.94f, 1.0f));
    // Only the controls are drawn; the opaque fill stands in for the window background.
    m_window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return savePngAtomically(image, path);
}

bool SalaryWindowController::exportPreview(const QString& path) {
    present();
    const bool written = cachePreview(path);
    dismiss();
    return written;
}

} // namespace furrowkin
