#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace furrowkin {

/// Starting the pet at login through the freedesktop autostart folder:
/// "--autostart on" writes $XDG_CONFIG_HOME/autostart/com.plotbench.furrowkin.desktop
/// (~/.config when XDG_CONFIG_HOME is unset or not absolute) with the absolute path of
/// the running program, "--autostart off" removes it. Neither needs a display, so the
/// entry handles the option before the application object exists. Neither writes
/// through nor removes a symbolic link, something other than a regular file, or a file
/// its owner made read-only in the entry's place: that is left as it is, with a message
/// and status 1.
class Autostart {
public:
    static constexpr std::string_view option = "--autostart";
    static constexpr std::string_view entryFileName = "com.plotbench.furrowkin.desktop";

    /// The exit status of the "--autostart" command when the arguments hold the option,
    /// none otherwise: 0 when it did what was asked, 1 when the file system refused, 2 for
    /// a missing or unknown value. What it did goes to `out`, an error to `err`, each as
    /// one plain line.
    static std::optional<int> handleOption(const std::vector<std::string>& arguments,
                                           std::ostream& out, std::ostream& err);
    /// The same on standard output and standard error.
    static std::optional<int> handleOption(const std::vector<std::string>& arguments);

    /// Writes the entry for the program at `program`; false with a reason on failure.
    static bool enable(const std::filesystem::path& program, std::string& error);
    /// Removes the entry. True when it is gone afterwards; `removed` says whether there
    /// was one to remove.
    static bool disable(bool& removed, std::string& error);

    /// Where the entry goes, or none when neither XDG_CONFIG_HOME nor HOME is usable.
    static std::optional<std::filesystem::path> entryPath();
    /// The absolute path of the running program (/proc/self/exe), or none when it cannot
    /// be read or the file is gone (a program replaced while it runs).
    static std::optional<std::filesystem::path> runningProgram();

    /// The desktop entry that starts `program`.
    static std::string entryText(std::string_view program);
    /// One argument of an Exec line: put in double quotes when it holds a character the
    /// line reserves, with ", `, $ and \ escaped inside the quotes and % doubled, then
    /// escaped as a desktop entry string value (\ doubled, newline, tab and carriage
    /// return written as \n, \t, \r). A path with spaces thus survives intact.
    static std::string execArgument(std::string_view argument);
};

} // namespace furrowkin
