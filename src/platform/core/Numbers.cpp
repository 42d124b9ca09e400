#include "platform/core/Numbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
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

std::optional<double> readDecimal(std::string_view text) {
    std::string_view number = text;
    // from_chars takes a leading '-' but not a '+'; one '+' before the digits is dropped.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-' && number[1] != '+')
        number.remove_prefix(1);
    if (number.empty())
        return std::nullopt;
    double value = 0;
    const char* first = number.data();
    const char* last = first + number.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ptr != last)
        return std::nullopt;
    if (result.ec == std::errc())
        return value;
    if (result.ec != std::errc::result_out_of_range)
        return std::nullopt;
    // A well-formed number beyond the double's range: strtod in the "C" locale gives what
    // a text reader gives, ±0 (or the nearest subnormal) for an underflow and ±infinity
    // for an overflow.
    const std::string copy(number);
    const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    if (c == locale_t(nullptr))
        return std::nullopt;
    const double read = ::strtod_l(copy.c_str(), nullptr, c);
    ::freelocale(c);
    return read;
}

} // namespace furrowkin
