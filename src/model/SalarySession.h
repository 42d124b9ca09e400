#pragma once

#include "model/SalarySettings.h"
#include "platform/core/KeyValueStore.h"

#include <memory>
#include <optional>

namespace furrowkin {

/// The startup gate: the store and the current valid configuration, if any.
class SalarySession {
public:
    /// Reads the stored configuration strictly; writes nothing.
    explicit SalarySession(std::shared_ptr<KeyValueStore> defaults);

    const std::shared_ptr<KeyValueStore>& defaults() const { return m_defaults; }
    const std::optional<SalarySettings>& settings() const { return m_settings; }

    /// Saves a valid record and adopts it only when the store reports the write as
    /// having reached the disk and reads it back equal. False leaves settings() as it was.
    bool save(const SalarySettings& settings);

private:
    std::shared_ptr<KeyValueStore> m_defaults;
    std::optional<SalarySettings> m_settings;
};

} // namespace furrowkin
