/*
 * Converts between a salary settings record and editable text: construction formats the stored
 * values, and validation parses whatever the three texts hold at that moment, leaving the draft
 * unchanged.
 */
#include "model/SalaryDraft.h"

#include "platform/core/Numbers.h"

#include <utility>

namespace furrowkin {

SalaryDraft::SalaryDraft(const std::optional<SalarySettings>& settings) {
    if (!settings)
        return;
    // Adding +0 shows a stored negative zero as "0.00", which parse accepts again.
    wage = formatFixed2(settings->dayWage + 0.0);
    start = SalarySettings::timeText(settings->startMinute);
    end = SalarySettings::timeText(settings->endMinute);
}

// Nothing is checked here, so malformed text is kept as given until validated() returns its
// InputError.
SalaryDraft::SalaryDraft(std::string wageText, std::string startText, std::string endText)
    : wage(std::move(wageText)), start(std::move(startText)), end(std::move(endText)) {}

std::expected<SalarySettings, InputError> SalaryDraft::validated() const {
    return SalarySettings::parse(wage, start, end);
}

} // namespace furrowkin
