/*
 * Lays out the settings window's controls at fixed coordinates and carries values between them and
 * the salary model. The constructor makes every control a child of the window, so the raw member
 * pointers stay valid while m_window lives. Settings enter as text through a SalaryDraft in fill()
 * and leave through another in validated(). That result can be given to summarize(), which shows
 * figures or a hint.
 */
#include "settings/SalaryForm.h"

#include "model/SalaryDraft.h"
#include "platform/core/Numbers.h"
#include "platform/qt/Fonts.h"
#include "settings/SettingsWindow.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <string>

namespace furrowkin {

namespace {

constexpr int contentWidth = 440;
constexpr int contentHeight = 330;

/// The layout below is written with the origin at the bottom-left corner of the
/// content area, y growing upward; Qt's origin is the top-left corner.
QRect frame(int x, int y, int width, int height) {
    // The top edge is what remains above the box: the heading, at y 280 with height 22, lands at
    // 330 - 280 - 22 = 28.
    return QRect(x, contentHeight - y - height, width, height);
}

QFont pixelFont(int pixelSize) {
    return uiFont(pixelSize, FontSpec::Weight::regular, false);
}

QLabel* addLabel(QWidget* parent, const QRect& geometry, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setFont(pixelFont(13));
    // By default a QLabel guesses whether its text is rich text; messages put in the error label
    // must appear literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    // Works on a copy, so the widget's other colour roles stay as they are; WindowText is the role
    // a QLabel paints its text with.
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

SalaryForm::SalaryForm() : m_window(std::make_unique<SettingsWindow>()) {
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
    // Each row carries the address of the member that the loop sets to the new field. The y values
    // step by 42 for fields 28 high, leaving 14 between them; captions end at x 202 and fields
    // start at 210.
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

    // Without a screen the position is left alone. For an available area of 1920 x 1080 at the
    // origin, center() is (959, 539) and the window moves to (739, 374).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.center() - QPoint(contentWidth / 2, contentHeight / 2));
    }
}

// Defined here, where SettingsWindow is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
SalaryForm::~SalaryForm() = default;

QString SalaryForm::windowTitle() {
    return QString::fromUtf8("薪资与时间设置");
}

// setText emits textChanged for a field whose text really changes, so a listener can run while
// only some fields hold their new values. The summary is not touched here; the caller brings it up
// to date afterwards.
void SalaryForm::fill(const std::optional<SalarySettings>& settings) {
    m_heading->setText(QString::fromUtf8(settings ? headingEditing : headingFirstUse));
    m_cancelButton->setText(QString::fromUtf8(settings ? cancelEditing : cancelFirstUse));
    const SalaryDraft draft(settings);
    m_wage->setText(QString::fromStdString(draft.wage));
    m_start->setText(QString::fromStdString(draft.start));
    m_end->setText(QString::fromStdString(draft.end));
    m_errorLabel->clear();
}

std::expected<SalarySettings, InputError> SalaryForm::validated() const {
    return SalaryDraft(m_wage->text().toStdString(), m_start->text().toStdString(),
                       m_end->text().toStdString())
        .validated();
}

void SalaryForm::summarize(const std::expected<SalarySettings, InputError>& typed, bool firstUse) {
    if (!typed) {
        m_summary->setText(QString::fromUtf8(firstUse ? hintFirstUse : hintEditing));
        return;
    }
    // Dividing by 60.0 keeps part hours. From minute 540 to minute 1080 is 9 hours, and a day wage
    // of 450 then makes 50 per hour. The next division relies on endMinute being later than
    // startMinute.
    const double hours = static_cast<double>(typed->endMinute - typed->startMinute) / 60.0;
    const double perHour = typed->dayWage / hours;
    std::string text = "工作 ";
    appendFixed2(text, hours);
    text += " 小时 · 每小时 ";
    appendFixed2(text, perHour);
    text += " 元";
    m_summary->setText(QString::fromStdString(text));
}

} // namespace furrowkin
