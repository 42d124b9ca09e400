#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace furrowkin {

/// "%.2f" of a double, with a point as separator whatever the C locale says
/// (std::to_chars ignores LC_NUMERIC). Exactly rounded from the double's value.
std::string formatFixed2(double value);

/// Appends "%.2f" of a double to `out` without any allocation beyond growth of `out`.
void appendFixed2(std::string& out, double value);

/// Shortest text that reads back to the same double ("350", "350.5").
std::string formatShortest(double value);

/// Reads a whole text as a decimal floating-point number (std::from_chars, general
/// format, locale-independent). Accepts "inf", "nan" and exponents as from_chars does;
/// callers check finiteness. No leading '+' and no surrounding blanks.
std::optional<double> parseDouble(std::string_view text);

/// Reads a whole text as a decimal floating-point number the way a C floating-point
/// text reader (strtod in the "C" locale) reads it: an optional sign, a leading '+'
/// included, digits with an optional point and exponent, "inf" and "nan". A value below
/// the smallest double reads as 0 (with its sign), one above the largest as infinity;
/// callers check finiteness. Unlike strtod: no surrounding blanks, no hexadecimal form,
/// and the whole text must be the number.
std::optional<double> readDecimal(std::string_view text);

} // namespace furrowkin
