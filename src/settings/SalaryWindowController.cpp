/*
 * Connects the form's buttons, fields and window events to saving, cancelling and the live
 * summary. Edits go through draftChanged(), which validates without showing an error; errors
 * appear only on a save. Save and Cancel hide the window through dismiss(), which raises no close
 * event, while a real close arrives in windowWillClose(), so each way out restores the policy and
 * tells m_onLeave once.
 */
#include "settings/SalaryWindowController.h"

#include "platform/core/Fatal.h"
#include "platform/qt/ImageFile.h"
#include "settings/SettingsWindow.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

namespace furrowkin {

SalaryWindowController::SalaryWindowController(
    std::function<std::optional<SalarySettings>()> current,
    std::function<SaveResult(const SalarySettings&)> onSave, std::function<void()> onSetupCancelled)
    : m_current(std::move(current)), m_saver(std::move(onSave)),
      m_onSetupCancelled(std::move(onSetupCancelled)),
      m_presenter(m_form.window(), *m_form.wage()) {
    require(static_cast<bool>(m_current), "SalaryWindowController needs a current-settings source");
    // An empty callback becomes a no-op, so the cancel and close paths call it untested.
    if (!m_onSetupCancelled)
        m_onSetupCancelled = [] {};

    connect(m_form.cancelButton(), &QPushButton::clicked, this, [this] { cancelSettings(); });
    connect(m_form.saveButton(), &QPushButton::clicked, this, [this] { saveSettings(); });
    for (QLineEdit* field : {m_form.wage(), m_form.start(), m_form.end()}) {
        connect(field, &QLineEdit::textChanged, this, [this] { draftChanged(); });
        connect(field, &QLineEdit::returnPressed, this, [this] { saveSettings(); });
    }
    SettingsWindow* window = &m_form.window();
    connect(window, &SettingsWindow::willClose, this, [this] { windowWillClose(); });
    connect(window, &SettingsWindow::cancelRequested, this, [this] { cancelSettings(); });
    connect(window, &SettingsWindow::saveRequested, this, [this] { saveSettings(); });
}

SalaryWindowController::~SalaryWindowController() = default;

QWidget* SalaryWindowController::window() const {
    return &m_form.window();
}

bool SalaryWindowController::firstUse() const {
    return !m_current().has_value();
}

void SalaryWindowController::refill() {
    m_hasPresented = true;
    m_form.fill(m_current());
    // Needed although fill() can trigger it through textChanged: refilling with identical texts
    // emits nothing, and the hint must still follow the mode.
    draftChanged();
}

void SalaryWindowController::present() {
    // An iconified window still counts as visible to Qt, so its typed text survives too.
    if (!m_hasPresented || !window()->isVisible())
        refill();
    m_presenter.present();
}

void SalaryWindowController::draftChanged() {
    m_form.summarize(m_form.validated(), firstUse());
    m_form.errorLabel()->clear();
}

void SalaryWindowController::saveSettings() {
    if (m_saver.save(m_form))
        dismiss();
}

void SalaryWindowController::cancelSettings() {
    // Hidden and with the policy restored first, so the setup callback runs when the window is
    // already gone.
    dismiss();
    if (firstUse())
        m_onSetupCancelled();
}

void SalaryWindowController::dismiss() {
    window()->hide();
    restorePolicy();
    left();
}

void SalaryWindowController::left() {
    if (m_onLeave)
        m_onLeave();
}

void SalaryWindowController::windowWillClose() {
    restorePolicy();
    left();
    if (firstUse())
        m_onSetupCancelled();
}

bool SalaryWindowController::cachePreview(const QString& path) {
    if (path.isEmpty())
        return false;
    QImage image(window()->size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return false;
    // One image pixel per logical unit, so the fixed window gives a 440 x 330 picture.
    image.setDevicePixelRatio(1.0);
    image.fill(QColor::fromRgbF(0.94f, 0.94f, 0.94f, 1.0f));
    // Only the controls are drawn; the opaque fill stands in for the window background.
    window()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return savePngAtomically(image, path);
}

bool SalaryWindowController::exportPreview(const QString& path) {
    present();
    // The result is kept until after dismiss(), so a failed write hides the window as well. If the
    // window was already up, the picture shows the typed text, not the current settings.
    const bool written = cachePreview(path);
    dismiss();
    return written;
}

} // namespace furrowkin
