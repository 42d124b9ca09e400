#pragma once

#include "platform/core/Surface.h"

#include <cstdint>
#include <unordered_map>

namespace furrowkin {

/// The process-wide map from colour value (0xRRGGBB) to the colour drawn for it. It
/// starts empty, gains an entry the first time a value is drawn and is never pruned;
/// the scenes use a few dozen values. Main thread only, no lock. Keys are the low 24
/// bits of the value, so values that differ only above them share one entry.
std::unordered_map<std::uint32_t, Rgba>& colorCache();

/// The opaque colour of a colour value: red, green and blue are the bytes 16, 8 and 0 of
/// the value divided by 255; the top 8 bits are ignored. Made once per value and kept in
/// colorCache().
const Rgba& cachedColor(std::uint32_t value);

/// The same colour, computed without the cache.
constexpr Rgba colorOfValue(std::uint32_t value) {
    return Rgba{double((value >> 16) & 0xFF) / 255.0, double((value >> 8) & 0xFF) / 255.0,
                double(value & 0xFF) / 255.0, 1.0};
}

} // namespace furrowkin
