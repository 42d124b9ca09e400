// SalarySettings::parse of three typed texts. The input is split at the first two
// 0x1E (record separator) bytes into the wage, start and end texts; every other byte,
// NUL and invalid UTF-8 included, reaches the parser as typed.

#include "FuzzCheck.h"
#include "model/SalaryDraft.h"
#include "model/SalarySettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using furrowkin::InputError;
using furrowkin::SalarySettings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr char separator = '\x1e';
    const std::size_t first = input.find(separator);
    const std::string_view wage = input.substr(0, first);
    std::string_view start;
    std::string_view end;
    if (first != std::string_view::npos) {
        const std::string_view rest = input.substr(first + 1);
        const std::size_t second = rest.find(separator);
        start = rest.substr(0, second);
        if (second != std::string_view::npos)
            end = rest.substr(second + 1);
    }

    const auto parsed = SalarySettings::parse(wage, start, end);
    // The same texts always give the same answer.
    const auto again = SalarySettings::parse(wage, start, end);
    FUZZ_CHECK(parsed.has_value() == again.has_value());
    if (!parsed) {
        FUZZ_CHECK(parsed.error() == again.error());
        FUZZ_CHECK(!furrowkin::message(parsed.error()).empty());
        return 0;
    }
    FUZZ_CHECK(*parsed == *again);
    const SalarySettings& settings = *parsed;
    FUZZ_CHECK(settings.valid());
    // What parse accepts is stored and read back unchanged, and its times print and
    // read back as the same minutes.
    const std::string encoded = settings.encode();
    FUZZ_CHECK(!encoded.empty());
    const auto decoded = SalarySettings::decodedValid(encoded);
    FUZZ_CHECK(decoded.has_value() && *decoded == settings);
    FUZZ_CHECK(SalarySettings::minute(SalarySettings::timeText(settings.startMinute)) ==
               settings.startMinute);
    FUZZ_CHECK(SalarySettings::minute(SalarySettings::timeText(settings.endMinute)) ==
               settings.endMinute);
    // Opening the settings window on a saved record and saving it unchanged keeps the
    // record (wages up to 1e13 yuan, where whole cents are exact in a double).
    if (settings.dayWage < 1e13) {
        const auto resaved = furrowkin::SalaryDraft(settings).validated();
        FUZZ_CHECK(resaved.has_value() && *resaved == settings);
    }
    const std::string label = settings.label(0);
    FUZZ_CHECK(label.starts_with("已赚 ") && label.ends_with(" rmb"));
    return 0;
}
