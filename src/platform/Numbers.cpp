#include "platform/Numbers.h"

#include <charconv>
#include <system_error>

namespace furrowkin {

void appendFixed2(std::string& out, double value) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    out.append(buffer, result.ptr);
}

std::string formatFixed2(double value) {
    std::string out;
    appendFixed2(out, value);
    return out;
}

std::string formatShortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Out of range (overflow or underflow) counts as no number: such a text cannot
    // be represented as the finite value it names.
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}

} // namespace furrowkin
