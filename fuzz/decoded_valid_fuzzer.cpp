// SalarySettings::decodedValid of arbitrary stored bytes: whatever a damaged or
// foreign settings file holds under the key.

#include "FuzzCheck.h"
#include "model/SalarySettings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using furrowkin::Bytes;
using furrowkin::SalarySettings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Bytes> bytes(std::in_place, reinterpret_cast<const char*>(data), size);
    const auto decoded = SalarySettings::decodedValid(bytes);
    const SalarySettings restored = SalarySettings::restored(bytes);
    FUZZ_CHECK(restored.valid());
    if (!decoded) {
        FUZZ_CHECK(restored == SalarySettings::default_);
        return 0;
    }
    FUZZ_CHECK(decoded->valid());
    FUZZ_CHECK(restored == *decoded);
    // A record read from the store writes back in the canonical form and reads back
    // equal, so a later save never changes what the user saved.
    const std::string encoded = decoded->encode();
    FUZZ_CHECK(!encoded.empty());
    FUZZ_CHECK(SalarySettings::decodedValid(encoded) == decoded);
    // Its earnings are a finite amount between nothing and the whole day wage.
    for (const double at : {0.0, 1793682000.0, -1e13, 1e13}) {
        const double value = decoded->value(at);
        FUZZ_CHECK(std::isfinite(value) && value >= 0 && value <= decoded->dayWage);
    }
    return 0;
}
