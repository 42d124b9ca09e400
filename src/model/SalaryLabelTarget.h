#pragma once

#include "model/SalarySettings.h"
#include "platform/core/Instant.h"

#include <string>

namespace furrowkin {

/// What the settings window's interaction check needs of the pet: give it new settings and
/// read back its earnings label and the instant its label clock reads now.
class SalaryLabelTarget {
public:
    virtual ~SalaryLabelTarget() = default;
    virtual void applySalarySettings(const SalarySettings& settings) = 0;
    virtual std::string displayedSalaryLabel() const = 0;
    virtual Instant salaryNow() const = 0;
};

} // namespace furrowkin
