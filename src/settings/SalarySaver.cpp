/*
 * Runs one save attempt: the form's texts are validated, only valid settings reach the callback,
 * and either failure ends as text in the form's error label.
 */
#include "settings/SalarySaver.h"

#include "platform/core/Fatal.h"
#include "settings/SalaryForm.h"

#include <QLabel>
#include <QString>
#include <utility>

namespace furrowkin {

SalarySaver::SalarySaver(std::function<SaveResult(const SalarySettings&)> onSave)
    : m_onSave(std::move(onSave)) {
    // Tests the member, because the parameter has already been moved from.
    require(static_cast<bool>(m_onSave), "SalaryWindowController needs a save callback");
}

bool SalarySaver::save(SalaryForm& form) const {
    const auto settings = form.validated();
    if (!settings) {
        form.errorLabel()->setText(QString::fromStdString(std::string(message(settings.error()))));
        return false;
    }
    const SaveResult saved = m_onSave(*settings);
    if (!saved) {
        form.errorLabel()->setText(QString::fromStdString(saved.error()));
        return false;
    }
    return true;
}

} // namespace furrowkin
