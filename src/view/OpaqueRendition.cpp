/*
 * Hardens translucent pixels in place: each one's alpha is tested against a repeating threshold
 * table, and those that pass get their full-strength colour back.
 */
#include "view/OpaqueRendition.h"

#include <QImage>
#include <array>
#include <cstdint>

namespace furrowkin {
namespace {

/// Alpha thresholds of the 4 x 4 Bayer matrix, (rank + 0.5) * 16: a translucent pixel
/// is shown when its alpha is above the threshold of its place.
constexpr std::array<std::array<std::uint8_t, 4>, 4> thresholds = {{
    {8, 136, 40, 168},
    {200, 72, 232, 104},
    {56, 184, 24, 152},
    {248, 120, 216, 88},
}};

std::uint32_t unpremultiplied(std::uint32_t c, std::uint32_t alpha) {
    const auto channel = [alpha](std::uint32_t v) {
        // Adding alpha / 2 rounds to nearest: 64 at alpha 128 gives 128. Alpha must not be zero.
        const std::uint32_t full = (v * 255 + alpha / 2) / alpha;
        return full > 255 ? 255u : full;
    };
    return 0xFF000000u | channel((c >> 16) & 0xFF) << 16 | channel((c >> 8) & 0xFF) << 8 |
           channel(c & 0xFF);
}

} // namespace

void applyOpaqueRendition(QImage& image, const QRect& wanted) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    // Clipping keeps the row and pixel indices inside the image; without overlap the loops do not
    // run.
    const QRect part = wanted & image.rect();
    for (int y = part.top(); y <= part.bottom(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const auto& row = thresholds[std::size_t(y & 3)];
        for (int x = part.left(); x <= part.right(); ++x) {
            const std::uint32_t pixel = line[x];
            const std::uint32_t alpha = pixel >> 24;
            // Skipping alpha 0 also keeps unpremultiplied from dividing by zero.
            if (alpha == 0 || alpha == 255)
                continue;
            // Alpha 128 exceeds 8 of the 16 thresholds, so an even area keeps half its pixels.
            line[x] = alpha > row[std::size_t(x & 3)] ? unpremultiplied(pixel, alpha) : 0u;
        }
    }
}

} // namespace furrowkin
