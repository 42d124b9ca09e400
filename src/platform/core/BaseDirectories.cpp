/*
 * Finds the user's folders from the environment, passing each variable through one filter that
 * turns unset, empty and relative values alike into an empty string, which the fallbacks test for.
 */
#include "platform/core/BaseDirectories.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace furrowkin {
namespace {

/// The variable's value when it names an absolute path, else empty.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/')
        return {};
    return value;
}

} // namespace

std::string BaseDirectories::home() {
    if (std::string home = absoluteVariable("HOME"); !home.empty())
        return home;
    // The entry sits in static storage that later calls may overwrite; returning a string copies
    // the path out.
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}

std::string BaseDirectories::configHome() {
    if (std::string config = absoluteVariable("XDG_CONFIG_HOME"); !config.empty())
        return config;
    std::string home = BaseDirectories::home();
    if (home.empty())
        return {};
    // A home of "/" gives "/.config", not "//.config".
    if (home.back() != '/')
        home += '/';
    return home + ".config";
}

std::string BaseDirectories::runtimeDirectory() {
    return absoluteVariable("XDG_RUNTIME_DIR");
}

} // namespace furrowkin
