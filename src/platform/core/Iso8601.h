#pragma once

#include "platform/core/Instant.h"

#include <optional>
#include <string_view>

namespace furrowkin {

/// Parses an ISO 8601 date-time with an offset, such as "2026-11-03T13:00:00+08:00".
std::optional<Instant> parseIso8601(std::string_view text);

} // namespace furrowkin
