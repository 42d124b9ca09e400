#pragma once

#include <source_location>
#include <string_view>

namespace furrowkin {

/// Stops the program for a programming error: prints what failed and where to
/// standard error, then aborts (non-zero exit status).
[[noreturn]] void fatal(std::string_view what,
                        std::source_location where = std::source_location::current());

/// Stops the program through fatal() when the condition does not hold.
inline void require(bool condition, std::string_view what,
                    std::source_location where = std::source_location::current()) {
    if (!condition)
        fatal(what, where);
}

} // namespace furrowkin
