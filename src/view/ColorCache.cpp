#include "view/ColorCache.h"

namespace furrowkin {

std::unordered_map<std::uint32_t, Rgba>& colorCache() {
    static std::unordered_map<std::uint32_t, Rgba> cache;
    return cache;
}

const Rgba& cachedColor(std::uint32_t value) {
    // A sprite's runs and a line's stamps mostly repeat the colour of the call before.
    static std::uint32_t lastKey = 0xFFFFFFFFu;
    static const Rgba* last = nullptr;
    const std::uint32_t key = value & 0xFFFFFFu;
    if (key == lastKey)
        return *last;
    auto& cache = colorCache();
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, colorOfValue(key)).first;
    // Elements of an unordered map keep their place when it grows.
    lastKey = key;
    last = &found->second;
    return found->second;
}

} // namespace furrowkin
