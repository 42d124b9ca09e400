#include "app/Options.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>

namespace furrowkin {

Options::Options(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

Options::Options(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        m_arguments.emplace_back(argv[i] ? argv[i] : "");
}

bool Options::has(std::string_view option) const {
    return std::ranges::find(m_arguments, option) != m_arguments.end();
}

std::optional<std::vector<std::string>> Options::values(std::string_view option,
                                                        std::size_t count) const {
    const auto found = std::ranges::find(m_arguments, option);
    if (found == m_arguments.end())
        return std::nullopt;
    const auto after = static_cast<std::size_t>(m_arguments.end() - found) - 1;
    if (after < count)
        return std::nullopt;
    return std::vector<std::string>(found + 1, found + 1 + static_cast<std::ptrdiff_t>(count));
}

std::optional<std::string> Options::value(std::string_view option) const {
    auto found = values(option, 1);
    if (!found)
        return std::nullopt;
    return std::move(found->front());
}

std::optional<double> Options::number(std::string_view option) const {
    const auto text = value(option);
    if (!text)
        return std::nullopt;
    return readNumber(*text);
}

std::optional<double> Options::readNumber(std::string_view text) {
    const auto read = readDecimal(text);
    if (!read || !std::isfinite(*read))
        return std::nullopt;
    return read;
}

} // namespace furrowkin
