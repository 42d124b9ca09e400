/*
 * Swaps the TZ variable and hands back the old value for a later restore.
 */
#include "platform/core/ProcessTimeZone.h"

#include <cstdlib>
#include <ctime>

namespace furrowkin {

std::optional<std::string> setProcessTimeZone(std::string_view zone) {
    std::optional<std::string> previous;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* tz = std::getenv("TZ"))
        previous = tz;
    setenv("TZ", std::string(zone).c_str(), 1);
    tzset();
    return previous;
}

void restoreProcessTimeZone(const std::optional<std::string>& previous) {
    if (previous)
        setenv("TZ", previous->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace furrowkin
