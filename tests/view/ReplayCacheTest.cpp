// The replay cache gives back exactly the pixels it kept, whatever runs they form, and
// nothing outside the kept parts.
#include "view/ReplayCache.h"

#include <QImage>
#include <gtest/gtest.h>
#include <vector>

namespace furrowkin::test {
namespace {

/// A 16 x 4 frame whose row 1 holds the given pixels from x = 2, the rest one colour.
QImage frameWithRow(const std::vector<QRgb>& row) {
    // Starting at x = 2 leaves room for at most 14 pixels in the row.
    QImage image(16, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xff102030);
    for (std::size_t i = 0; i < row.size(); ++i)
        image.setPixel(int(i) + 2, 1, row[i]);
    return image;
}

TEST(ReplayCacheTest, KeptPartsComeBackExactlyAndNothingElseChanges) {
    // These are premultiplied values, so no channel of b exceeds its alpha of 0x80. The zero pixel
    // checks that transparency is restored too.
    constexpr QRgb a = 0xffaa0000, b = 0x80004000, t = 0;
    struct Case {
        const char* name;
        std::vector<QRgb> row;
    };
    // The rows vary where equal neighbours begin, end and how long they last, including a run that
    // reaches the end of the part.
    const Case cases[] = {
        {"one value", {a, a, a, a, a, a, a, a, a, a}},
        {"no run", {a, b, t, a, b, t, a, b, t, a}},
        {"runs of two", {a, a, b, b, t, t, a, a, b, b}},
        {"runs of three at both ends", {t, t, t, a, b, a, b, b, b, b}},
        {"a run ending the row", {a, b, a, t, t, t, t, t, t, t}},
        {"a single pixel", {b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage kept = frameWithRow(c.row);
        // The first part fits the row exactly, from x = 2; the second is a full-width line of the
        // background colour.
        const QRect parts[] = {QRect(2, 1, int(c.row.size()), 1), QRect(0, 3, 16, 1)};
        ReplayCache cache;
        const ReplayCache::Step step{1, 2, Rendition::opaque};
        cache.keep(step, kept, parts);
        ASSERT_NE(cache.find(step), nullptr);
        // The same two numbers with another rendition must miss, so the rendition belongs to the
        // key.
        EXPECT_EQ(cache.find({1, 2, Rendition::blended}), nullptr);

        QImage target(16, 4, QImage::Format_ARGB32_Premultiplied);
        // This green occurs nowhere in the kept frame, so a pixel wrongly skipped or wrongly
        // written shows up.
        target.fill(0xff00ff00);
        ReplayCache::apply(*cache.find(step), target);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = parts[0].contains(x, y) || parts[1].contains(x, y);
                // Kept pixels replace the target rather than blend with it: where the row holds t,
                // the green must become 0.
                ASSERT_EQ(target.pixel(x, y), inside ? kept.pixel(x, y) : 0xff00ff00)
                    << x << "," << y;
            }
    }
}

TEST(ReplayCacheTest, APartOutsideTheFrameIsNotKept) {
    const QImage frame = frameWithRow({});
    ReplayCache cache;
    // Columns 10 to 19 run past the 16-pixel width. Although columns 10 to 15 do lie in the frame,
    // the part is expected to be refused whole, not clipped.
    const QRect outside[] = {QRect(10, 0, 10, 2)};
    cache.keep({0, 1, Rendition::blended}, frame, outside);
    EXPECT_EQ(cache.find({0, 1, Rendition::blended}), nullptr);
    EXPECT_EQ(cache.bytes(), 0u);
}

} // namespace
} // namespace furrowkin::test
