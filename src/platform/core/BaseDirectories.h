#pragma once

#include <string>

namespace furrowkin {

/// The user's base folders as the XDG base-directory rules define them, read once per
/// call from the environment. A value that is not an absolute path is ignored (the
/// rules say so: a relative folder would depend on where the program was started), and
/// a missing or relative HOME falls back to the home folder of the account in the
/// password database. Every result is a path as bytes, or empty when there is none.
class BaseDirectories {
public:
    /// $HOME when it is absolute, else the account's home folder; empty when neither.
    static std::string home();
    /// $XDG_CONFIG_HOME when it is absolute, else home()/.config; empty without a home.
    static std::string configHome();
    /// $XDG_RUNTIME_DIR when it is absolute; empty otherwise, and the caller chooses its
    /// own private fallback.
    static std::string runtimeDirectory();
};

} // namespace furrowkin
