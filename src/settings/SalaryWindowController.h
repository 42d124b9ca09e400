#pragma once

#include "model/SalaryLabelTarget.h"
#include "model/SalarySettings.h"
#include "settings/SalaryForm.h"
#include "settings/SalarySaver.h"
#include "settings/SalaryWindowPresenter.h"

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace furrowkin {

/// Owns the one settings window in which the user types the day wage and the start and
/// end of the working day. Without current settings the window is the mandatory
/// first-use setup, otherwise it edits them. While it is shown the application is a
/// regular foreground application; hiding or closing it restores the activation
/// policy found at presentation. The form (SalaryForm), its presentation on the desktop
/// (SalaryWindowPresenter) and saving (SalarySaver) are units of their own; the
/// controller ties them to the window's mode and events.
class SalaryWindowController final : public QObject {
    Q_OBJECT
public:
    /// `current` yields the valid settings in use, or none before the first save; it is
    /// asked afresh whenever the mode matters. `onSave` adopts validated settings or
    /// fails with a user-facing message. `onSetupCancelled` is told when the first-use
    /// setup is abandoned (Cancel, Escape or the close button).
    SalaryWindowController(std::function<std::optional<SalarySettings>()> current,
                           std::function<SaveResult(const SalarySettings&)> onSave,
                           std::function<void()> onSetupCancelled = {});
    ~SalaryWindowController() override;

    SalaryWindowController(const SalaryWindowController&) = delete;
    SalaryWindowController& operator=(const SalaryWindowController&) = delete;

    /// The one window, built at construction, never replaced; closing only hides it.
    QWidget* window() const;

    /// Shows the window in front and key with the focus in the wage field. The fields
    /// are refilled from `current` unless the window is already up (typed text stays).
    /// An iconified window is brought back, one on another desktop is brought to the
    /// user's, and whenever the focus moves into the wage field its whole text is
    /// selected, so that typing replaces it.
    void present();

    /// The window the settings window is always kept above (the pet), asked afresh each
    /// time: none while there is no such window.
    void setOwner(std::function<QWidget*()> owner) { m_presenter.setOwner(std::move(owner)); }
    /// Told each time the window has been hidden or closed, after the policy is restored.
    void setOnLeave(std::function<void()> onLeave) { m_onLeave = std::move(onLeave); }
    /// Keeps a visible settings window above its owner: transient for the application's
    /// window group while the owner exists, which window managers honour whatever raises
    /// the owner later, and restacked directly above it (with no window manager nothing
    /// else orders the windows). Call after every raise of the owner.
    void keepAboveOwner() { m_presenter.keepAboveOwner(); }
    /// Live validation of the typed texts into the summary; clears the error label.
    void draftChanged();
    /// SalarySettings::parse of the three field texts.
    std::expected<SalarySettings, InputError> validated() const { return m_form.validated(); }
    /// Validates and hands the settings to onSave; hides the window on success and shows
    /// the first input error or the save failure otherwise (the window stays).
    void saveSettings();
    /// Hides the window; in first-use mode reports the abandoned setup.
    void cancelSettings();
    /// Hides the window without a close event and restores the activation policy.
    void dismiss();
    /// Puts back the activation policy remembered at presentation, once.
    void restorePolicy() { m_presenter.restorePolicy(); }

    QLineEdit* wage() const { return m_form.wage(); }
    QLineEdit* start() const { return m_form.start(); }
    QLineEdit* end() const { return m_form.end(); }
    QLabel* errorLabel() const { return m_form.errorLabel(); }
    QLabel* summary() const { return m_form.summary(); }
    QLabel* heading() const { return m_form.heading(); }
    QPushButton* cancelButton() const { return m_form.cancelButton(); }
    QPushButton* saveButton() const { return m_form.saveButton(); }
    bool hasPresented() const { return m_hasPresented; }

    /// Renders the window's content over an opaque 0.94 white into a PNG file, written
    /// atomically. Returns false, leaving no new file, when anything fails.
    bool cachePreview(const QString& path);
    /// present(), cachePreview(path), dismiss(): the window ends hidden and the
    /// activation policy as it was.
    bool exportPreview(const QString& path);

    /// The window's title, "薪资与时间设置".
    static QString windowTitle() { return SalaryForm::windowTitle(); }

private:
    void windowWillClose();
    void refill();
    void left();
    bool firstUse() const;

    std::function<std::optional<SalarySettings>()> m_current;
    SalarySaver m_saver;
    std::function<void()> m_onSetupCancelled;
    std::function<void()> m_onLeave;
    bool m_hasPresented = false;
    // The form before the presenter: the presenter works on the form's window.
    SalaryForm m_form;
    SalaryWindowPresenter m_presenter;
};

} // namespace furrowkin
