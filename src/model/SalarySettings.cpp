#include "model/SalarySettings.h"

#include "platform/core/Numbers.h"
#include "platform/core/ZoneCalendar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>

namespace furrowkin {
namespace {

constexpr double largestWage = std::numeric_limits<double>::max() / 100;

/// White space and line breaks as typed text may carry them around a number:
/// every space separator (Zs), the line and paragraph separators (Zl, Zp), tab,
/// U+000A to U+000D and U+0085. Chinese input methods type U+3000 and U+00A0.
bool isTrimmedCodePoint(char32_t c) {
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

/// Decodes one UTF-8 sequence at `text[i]`. Returns the code point and its length;
/// a malformed sequence yields U+FFFD of length 1, which is never trimmed.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (i + length > text.size())
        return {0xFFFD, 1};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0xFFFD, 1};
    return {c, length};
}

/// The text without leading and trailing white space; the inner text is unchanged.
std::string_view trimmed(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length] = decodeAt(text, i);
        if (!isTrimmedCodePoint(c)) {
            first = std::min(first, i);
            last = i + length;
        }
        i += length;
    }
    if (first >= last)
        return {};
    return text.substr(first, last - first);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// One or more ASCII digits, optionally a point and one or two ASCII digits, over the
/// whole text. A plain scan: it runs in constant stack space whatever the length.
bool isPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == 0)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.')
        return false;
    const std::size_t decimals = text.size() - i - 1;
    if (decimals < 1 || decimals > 2)
        return false;
    for (++i; i < text.size(); ++i)
        if (!isDigit(text[i]))
            return false;
    return true;
}

void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

/// printf's "%02lld": at least two characters, zero-padded after any sign.
void appendTwoDigits(std::string& out, std::int64_t value) {
    if (value >= 0 && value < 10)
        out.push_back('0');
    appendInteger(out, value);
}

/// A JSON integer that fits a signed 64-bit integer.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

} // namespace

const SalarySettings SalarySettings::default_{350, 600, 1200};

std::string_view message(InputError error) {
    switch (error) {
    case InputError::wage:
        return "日薪须为非负有限数字，最多两位小数（0 元合法）。";
    case InputError::time:
        return "时间请使用 24 小时制 HH:mm，例如 09:00。";
    case InputError::order:
        return "下班时间须晚于上班时间；本版仅支持同日班次。";
    }
    return {};
}

bool SalarySettings::valid() const {
    return std::isfinite(dayWage) && dayWage >= 0 && dayWage <= largestWage && startMinute >= 0 &&
           startMinute < 1440 && endMinute >= 0 && endMinute < 1440 && startMinute < endMinute;
}

std::optional<std::int64_t> SalarySettings::minute(std::string_view text) {
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    if (!isDigit(text[0]) || !isDigit(text[1]) || !isDigit(text[3]) || !isDigit(text[4]))
        return std::nullopt;
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hour > 23 || minutes > 59)
        return std::nullopt;
    return hour * 60 + minutes;
}

std::string SalarySettings::timeText(std::int64_t minute) {
    std::string out;
    appendTwoDigits(out, minute / 60);
    out.push_back(':');
    appendTwoDigits(out, minute % 60);
    return out;
}

std::expected<SalarySettings, InputError>
SalarySettings::parse(std::string_view wage, std::string_view start, std::string_view end) {
    const std::string_view wageText = trimmed(wage);
    if (!isPlainDecimal(wageText))
        return std::unexpected(InputError::wage);
    // A digit string too long for a double comes back as no number.
    const std::optional<double> amount = parseDouble(wageText);
    if (!amount || !std::isfinite(*amount) || *amount > largestWage)
        return std::unexpected(InputError::wage);

    const auto startMinute = minute(trimmed(start));
    if (!startMinute)
        return std::unexpected(InputError::time);
    const auto endMinute = minute(trimmed(end));
    if (!endMinute)
        return std::unexpected(InputError::time);
    if (*startMinute >= *endMinute)
        return std::unexpected(InputError::order);

    // Cents, halves away from zero (std::round), so "0.5" and "0.50" give one double.
    const double cents = std::round(*amount * 100) / 100;
    return SalarySettings{cents, *startMinute, *endMinute};
}

double SalarySettings::value(Instant at) const {
    const SalarySettings& effective = valid() ? *this : default_;
    // A non-finite instant lies on no calendar day; its ratio is not a number.
    if (!std::isfinite(at))
        return 0;
    const ZoneCalendar& calendar = ZoneCalendar::shanghai();
    const Instant day = calendar.startOfDay(at);
    const Instant start = calendar.addingMinutes(day, effective.startMinute);
    const Instant end = calendar.addingMinutes(day, effective.endMinute);
    // Fraction of the working window first, clamped, and only then times the wage:
    // the other order can change the last bit and so the shown cent. std::max puts
    // a ratio that is not a number to 0.
    double progress = (at - start) / (end - start);
    progress = std::min(1.0, std::max(0.0, progress));
    return effective.dayWage * progress;
}

std::string SalarySettings::label(Instant at) const {
    std::string out = "已赚 ";
    // Adding +0 turns a negative zero (a stored wage of -0.0) into "0.00", not "-0.00".
    appendFixed2(out, value(at) + 0.0);
    out += " rmb";
    return out;
}

std::string SalarySettings::encode() const {
    if (!std::isfinite(dayWage))
        return {};
    std::string out = "{\"dayWage\":";
    out += formatShortest(dayWage);
    out += ",\"startMinute\":";
    appendInteger(out, startMinute);
    out += ",\"endMinute\":";
    appendInteger(out, endMinute);
    out += '}';
    return out;
}

std::optional<SalarySettings> SalarySettings::decode(std::string_view bytes) {
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const auto wage = document.find("dayWage");
    const auto start = document.find("startMinute");
    const auto end = document.find("endMinute");
    if (wage == document.end() || start == document.end() || end == document.end())
        return std::nullopt;
    if (!wage->is_number())
        return std::nullopt;
    const auto startMinute = jsonInteger(*start);
    const auto endMinute = jsonInteger(*end);
    if (!startMinute || !endMinute)
        return std::nullopt;
    return SalarySettings{wage->get<double>(), *startMinute, *endMinute};
}

std::optional<SalarySettings> SalarySettings::decodedValid(const std::optional<Bytes>& bytes) {
    if (!bytes)
        return std::nullopt;
    auto record = decode(*bytes);
    if (!record || !record->valid())
        return std::nullopt;
    return record;
}

SalarySettings SalarySettings::restored(const std::optional<Bytes>& bytes) {
    return decodedValid(bytes).value_or(default_);
}

std::optional<SalarySettings> SalarySettings::loadValid(const KeyValueStore& store) {
    return decodedValid(store.blob(key));
}

SalarySettings SalarySettings::load(const KeyValueStore& store) {
    return restored(store.blob(key));
}

bool SalarySettings::save(KeyValueStore& store) const {
    if (!valid())
        return false;
    const std::string bytes = encode();
    if (bytes.empty())
        return false;
    return store.setBlob(key, bytes);
}

} // namespace furrowkin
