#pragma once

#include "model/SalarySettings.h"

#include <expected>
#include <optional>
#include <string>

namespace furrowkin {

/// The three settings fields as text, as the settings window shows them.
struct SalaryDraft {
    std::string wage;
    std::string start;
    std::string end;

    /// Empty texts for none; "%.2f" wage and "HH:mm" times for a record.
    explicit SalaryDraft(const std::optional<SalarySettings>& settings = std::nullopt);
    SalaryDraft(std::string wageText, std::string startText, std::string endText);

    /// SalarySettings::parse of the three fields.
    std::expected<SalarySettings, InputError> validated() const;
};

} // namespace furrowkin
