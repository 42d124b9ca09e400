#pragma once

#include "model/SalarySettings.h"

#include <expected>
#include <functional>
#include <string>

namespace furrowkin {

class SalaryForm;

/// The outcome of handing validated settings to the owner; the error text is the
/// message the window shows to the user.
using SaveResult = std::expected<void, std::string>;

/// Saving from the settings window: the typed settings are validated and handed to the
/// owner; the form's error label gets the first input error or the owner's failure.
class SalarySaver final {
public:
    explicit SalarySaver(std::function<SaveResult(const SalarySettings&)> onSave);

    /// True when the owner took the settings; the form is left as it is otherwise,
    /// with the reason in its error label.
    bool save(SalaryForm& form) const;

private:
    std::function<SaveResult(const SalarySettings&)> m_onSave;
};

} // namespace furrowkin
