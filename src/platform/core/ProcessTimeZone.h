#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace furrowkin {

/// The process's own default time zone (the TZ variable), for the self-checks.
/// Returns the previous value of TZ (none when it was unset).
std::optional<std::string> setProcessTimeZone(std::string_view zone);

/// Puts back a value returned by setProcessTimeZone (none unsets TZ).
void restoreProcessTimeZone(const std::optional<std::string>& previous);

} // namespace furrowkin
