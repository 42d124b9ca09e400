#include "view/ColorCache.h"

namespace furrowkin {

std::unordered_map<std::uint32_t, Rgba>& colorCache() {
    static std::unordered_map<std::uint32_t, Rgba> cache;
    return cache;
}

const Rgba& cachedColor(std::uint32_t value) {
    auto& cache = colorCache();
    const std::uint32_t key = value & 0xFFFFFFu;
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, colorOfValue(key)).first;
    return found->second;
}

} // namespace furrowkin
