#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace furrowkin {

/// The command line as the program reads it. An option is found by exact equality
/// and only its first occurrence counts; its value is the argument right after it,
/// so an option that is the last argument has no value.
class Options {
public:
    Options() = default;
    explicit Options(std::vector<std::string> arguments);
    Options(int argc, char** argv);

    /// Whether the switch appears anywhere.
    bool has(std::string_view option) const;
    /// The argument after the first occurrence, or none.
    std::optional<std::string> value(std::string_view option) const;
    /// The `count` arguments after the first occurrence; none when fewer follow it.
    std::optional<std::vector<std::string>> values(std::string_view option,
                                                   std::size_t count) const;
    /// The value after the first occurrence read as a number the way a floating-point text
    /// reader does (a leading '+' accepted, an underflow read as 0); none when the
    /// option is absent, has no value, or its value is not a finite number.
    std::optional<double> number(std::string_view option) const;
    /// A text read the same way: a finite number, or none.
    static std::optional<double> readNumber(std::string_view text);

    /// Why an output file named on the command line cannot be written under the name
    /// given, or none. The program hands its paths to Qt as text, decoded and encoded
    /// with the file system's name encoding; a path whose bytes do not survive that round
    /// trip (not UTF-8) would be written under another name, so it is refused instead.
    /// Looks at the files of "--preview", "--ui-self-test", "--launch-report", and at the
    /// image of "--settings-preview" in an interaction check run.
    std::optional<std::string> unusableOutputPath() const;

    const std::vector<std::string>& arguments() const { return m_arguments; }

private:
    std::vector<std::string> m_arguments;
};

} // namespace furrowkin
