#include "model/SalarySession.h"

#include "platform/core/Fatal.h"

#include <utility>

namespace furrowkin {

SalarySession::SalarySession(std::shared_ptr<KeyValueStore> defaults)
    : m_defaults(std::move(defaults)) {
    require(m_defaults != nullptr, "a salary session has a key-value store");
    m_settings = SalarySettings::loadValid(*m_defaults);
}

bool SalarySession::save(const SalarySettings& settings) {
    if (!settings.valid())
        return false;
    // A write the store reports as not having reached the disk never counts, even
    // when the record on disk happens to be equal already.
    const bool written = settings.save(*m_defaults);
    const std::optional<SalarySettings> readBack = SalarySettings::loadValid(*m_defaults);
    if (!written || !readBack || *readBack != settings)
        return false;
    m_settings = settings;
    return true;
}

} // namespace furrowkin
