#pragma once

#include "model/SalaryLabelTarget.h"
#include "model/SalarySettings.h"
#include "platform/qt/ApplicationState.h"

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace furrowkin {

class SettingsWindow;

/// The outcome of handing validated settings to the owner; the error text is the
/// message the window shows to the user.
using SaveResult = std::expected<void, std::string>;

/// Owns the one settings window in which the user types the day wage and the start and
/// end of the working day. Without current settings the window is the mandatory
/// first-use setup, otherwise it edits them. While it is shown the application is a
/// regular foreground application; hiding or closing it restores the activation
/// policy found at presentation.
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
    void setOwner(std::function<QWidget*()> owner) { m_owner = std::move(owner); }
    /// Told each time the window has been hidden or closed, after the policy is restored.
    void setOnLeave(std::function<void()> onLeave) { m_onLeave = std::move(onLeave); }
    /// Keeps a visible settings window above its owner: transient for the application's
    /// window group while the owner exists, which window managers honour whatever raises
    /// the owner later, and restacked directly above it (with no window manager nothing
    /// else orders the windows). Call after every raise of the owner.
    void keepAboveOwner();
    /// Live validation of the typed texts into the summary; clears the error label.
    void draftChanged();
    /// SalarySettings::parse of the three field texts.
    std::expected<SalarySettings, InputError> validated() const;
    /// Validates and hands the settings to onSave; hides the window on success and shows
    /// the first input error or the save failure otherwise (the window stays).
    void saveSettings();
    /// Hides the window; in first-use mode reports the abandoned setup.
    void cancelSettings();
    /// Hides the window without a close event and restores the activation policy.
    void dismiss();
    /// Puts back the activation policy remembered at presentation, once.
    void restorePolicy();

    QLineEdit* wage() const { return m_wage; }
    QLineEdit* start() const { return m_start; }
    QLineEdit* end() const { return m_end; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QLabel* summary() const { return m_summary; }
    QLabel* heading() const { return m_heading; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    bool hasPresented() const { return m_hasPresented; }

    /// Renders the window's content over an opaque 0.94 white into a PNG file, written
    /// atomically. Returns false, leaving no new file, when anything fails.
    bool cachePreview(const QString& path);
    /// present(), cachePreview(path), dismiss(): the window ends hidden and the
    /// activation policy as it was.
    bool exportPreview(const QString& path);

    /// The window's title, "薪资与时间设置".
    static QString windowTitle();

private:
    void windowWillClose();
    void refill();
    void reactivate();
    void activate();
    void focusWage();
    void left();
    bool firstUse() const;

    std::function<QWidget*()> m_owner;
    std::function<void()> m_onLeave;
    /// The next focusing of the wage field selects its text even when it had the focus.
    bool m_selectWage = false;

    std::optional<ApplicationState::Policy> m_previousPolicy;
    bool m_hasPresented = false;
    QLineEdit* m_wage = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_heading = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    std::function<std::optional<SalarySettings>()> m_current;
    std::function<SaveResult(const SalarySettings&)> m_onSave;
    std::function<void()> m_onSetupCancelled;
    std::unique_ptr<SettingsWindow> m_window;
};

} // namespace furrowkin
