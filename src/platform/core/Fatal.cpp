/*
 * Prints a message with its source position to standard error and aborts.
 */
#include "platform/core/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace furrowkin {

void fatal(std::string_view what, std::source_location where) {
    // abort() need not flush buffered output, so pending text goes out first.
    std::fflush(stdout);
    std::fprintf(stderr, "Fatal error: %.*s\n  at %s:%u in %s\n", static_cast<int>(what.size()),
                 what.data(), where.file_name(), static_cast<unsigned>(where.line()),
                 where.function_name());
    std::fflush(stderr);
    std::abort();
}

} // namespace furrowkin
