#pragma once

#include <string_view>

namespace furrowkin {

/// Writes one warning line to the program's log (standard error, through Qt's message
/// handler), for code below the Qt layer that must not fail silently.
void logWarning(std::string_view line);

} // namespace furrowkin
