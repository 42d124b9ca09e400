#pragma once

#include "view/Sprites.h"

#include <QImage>
#include <algorithm>
#include <numeric>
#include <string_view>

namespace furrowkin::test {

/// Whether a pixel is an opaque colour of the farmer's palette.
inline bool inFarmerPalette(QRgb pixel) {
    if (qAlpha(pixel) != 255)
        return false;
    for (const char letter : std::string_view("othgvwcerslbnk"))
        if (sprites::farmerPalette.find(char32_t(letter)) == (pixel & 0xFFFFFFu))
            return true;
    return false;
}

/// The runs of one farmer colour along the rows and the columns of a picture of the pet,
/// those at the picture's edges left out (they may be cut): with every cell `n` device
/// pixels wide, their greatest common divisor and their shortest are n.
struct CellRuns {
    int gcd = 0;
    int shortest = 0;
    int count = 0;
};

inline CellRuns farmerRuns(const QImage& image) {
    CellRuns runs;
    const auto note = [&](int length) {
        runs.gcd = std::gcd(runs.gcd, length);
        runs.shortest = runs.count == 0 ? length : std::min(runs.shortest, length);
        ++runs.count;
    };
    const auto scan = [&](int lines, int length, auto pixelAt) {
        for (int line = 0; line < lines; ++line) {
            int start = 0;
            for (int i = 1; i <= length; ++i) {
                if (i < length && pixelAt(line, i) == pixelAt(line, start))
                    continue;
                if (inFarmerPalette(pixelAt(line, start)) && start > 0 && i < length)
                    note(i - start);
                start = i;
            }
        }
    };
    scan(image.height(), image.width(), [&](int y, int x) { return image.pixel(x, y); });
    scan(image.width(), image.height(), [&](int x, int y) { return image.pixel(x, y); });
    return runs;
}

/// The device pixels per cell the pet uses at the scales the tests look at: fractional
/// ones get the nearest whole size that keeps the farmer inside the window, whole ones
/// 3 x the scale. 0 for any other scale.
inline int expectedCellPixels(double ratio) {
    struct Case {
        double ratio;
        int pixels;
    };
    for (const Case& c : {Case{1.25, 4}, Case{1.5, 4}, Case{1.75, 5}, Case{2, 6}})
        if (c.ratio == ratio)
            return c.pixels;
    return 0;
}

} // namespace furrowkin::test
