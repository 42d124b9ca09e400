#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {

/// The command line's own front: what the program answers before it opens a window
/// (help, version), the `--name=value` form of its options that work without a window,
/// and the note about arguments it does not know.
class CommandLine {
public:
    /// The usage text that "--help" prints.
    static const char* usage();

    /// The arguments with `--autostart=VALUE` written as the two arguments
    /// `--autostart VALUE`, the form every other reader of the command line knows.
    static std::vector<std::string> expanded(std::vector<std::string> arguments);

    /// Answers "--help" / "-h" and "--version" / "-V": the exit status once the text is
    /// written to `out`. A value given to either with '=' is refused on `err` with
    /// status 2. None when the arguments ask for neither.
    static std::optional<int> answer(const std::vector<std::string>& arguments, std::ostream& out,
                                     std::ostream& err);

    /// The arguments (the program name first, then as given) that begin with '-' and are
    /// neither an option of the program or of Qt nor the value of one, in order. They are
    /// ignored; the program says so once.
    static std::vector<std::string> unknownArguments(const std::vector<std::string>& arguments);
    /// The line that says an argument was ignored, without its line break.
    static std::string ignoredLine(const std::vector<std::string>& unknown);
};

} // namespace furrowkin
