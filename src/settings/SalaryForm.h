#pragma once

#include "model/SalarySettings.h"

#include <QString>
#include <expected>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace furrowkin {

class SettingsWindow;

/// The settings window and its controls: the heading, the wage and the start and end
/// fields with their captions, the rule line, the summary, the error label and the
/// Cancel and Save buttons, laid out in a fixed 440 x 330 window centred on the primary
/// screen. It fills and reads the controls; what they do is the controller's.
class SalaryForm final {
public:
    SalaryForm();
    ~SalaryForm();

    SalaryForm(const SalaryForm&) = delete;
    SalaryForm& operator=(const SalaryForm&) = delete;

    SettingsWindow& window() const { return *m_window; }
    /// The window's title, "薪资与时间设置".
    static QString windowTitle();

    /// The heading and Cancel texts of the mode (first use without settings, editing
    /// with them), the fields filled from the settings (blank without them), no error.
    void fill(const std::optional<SalarySettings>& settings);
    /// SalarySettings::parse of the three field texts.
    std::expected<SalarySettings, InputError> validated() const;
    /// The summary of the typed settings (hours and wage per hour), or the mode's hint
    /// while they are not valid.
    void summarize(const std::expected<SalarySettings, InputError>& typed, bool firstUse);

    QLineEdit* wage() const { return m_wage; }
    QLineEdit* start() const { return m_start; }
    QLineEdit* end() const { return m_end; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QLabel* summary() const { return m_summary; }
    QLabel* heading() const { return m_heading; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* saveButton() const { return m_saveButton; }

private:
    std::unique_ptr<SettingsWindow> m_window;
    QLineEdit* m_wage = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_heading = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_saveButton = nullptr;
};

} // namespace furrowkin
