#include "view/Sprites.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <array>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string_view>

namespace furrowkin {
namespace {

/// The smallest rectangle holding every pixel that is not fully transparent.
QRect opaqueBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

/// Checks that `image`, inside `bounds`, is `rows` enlarged by a whole factor: every
/// pixel has the colour of its letter, and a letter outside the palette is transparent.
void expectEnlargedSprite(const QImage& image, const QRect& bounds,
                          std::span<const std::string_view> rows, int firstColumn,
                          const std::function<std::optional<QRgb>(char)>& colorOf) {
    const int scale = bounds.height() / int(rows.size());
    ASSERT_GE(scale, 1);
    ASSERT_EQ(bounds.height(), scale * int(rows.size()));
    for (int y = 0; y < bounds.height(); ++y) {
        for (int x = 0; x < bounds.width(); ++x) {
            const std::string_view row = rows[std::size_t(y / scale)];
            const std::size_t column = std::size_t(firstColumn + x / scale);
            const auto expected = column < row.size() ? colorOf(row[column]) : std::nullopt;
            const QRgb actual = image.pixel(bounds.x() + x, bounds.y() + y);
            if (expected) {
                ASSERT_EQ(actual, *expected | 0xFF000000u)
                    << "cell " << column << "," << y / scale << " at " << x << "," << y;
            } else {
                ASSERT_EQ(qAlpha(actual), 0) << "cell " << column << "," << y / scale;
            }
        }
    }
}

QImage icon(int size) {
    return QImage(
        QStringLiteral(FURROWKIN_ICON_DIR "/%1x%1/apps/com.plotbench.furrowkin.png").arg(size));
}

class IconSetTest : public ::testing::TestWithParam<int> {};

TEST_P(IconSetTest, IsASquareOfItsSizeWithTheArtCentredOnTransparency) {
    const int size = GetParam();
    const QImage image = icon(size);
    ASSERT_FALSE(image.isNull()) << "missing icon of " << size << " px";
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_TRUE(image.hasAlphaChannel());
    const QRect bounds = opaqueBounds(image);
    ASSERT_FALSE(bounds.isEmpty());
    // Centred to within a pixel, with a margin all round, and filling most of the width.
    EXPECT_LE(std::abs(bounds.left() - (size - 1 - bounds.right())), 1);
    EXPECT_LE(std::abs(bounds.top() - (size - 1 - bounds.bottom())), 1);
    EXPECT_GE(bounds.left(), 1);
    EXPECT_GE(bounds.top(), 1);
    EXPECT_GE(bounds.width() * 10, size * 5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconSetTest, ::testing::Values(16, 32, 48, 64, 128, 256));

/// Every size from 32 px up shows the head; 16 px is too small for its 19 columns.
class HeadIconTest : public ::testing::TestWithParam<int> {};

const auto farmerColor = [](char letter) {
    return sprites::farmerPalette.find(static_cast<unsigned char>(letter));
};

TEST_P(HeadIconTest, ShowsTheHatAndHeadCellByCell) {
    const int size = GetParam();
    const QImage image = icon(size);
    ASSERT_FALSE(image.isNull());
    const QRect bounds = opaqueBounds(image);
    // Column 2 is the first the head paints (the hat brim, row 5).
    expectEnlargedSprite(image, bounds, sprites::head, 2, farmerColor);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeadIconTest, ::testing::Values(32, 48, 64, 128, 256));

// The same farmer at 16 px, one pixel per cell: the face whole, the brim cut to the
// face's width and closed by its outline, one plain crown row fewer.
constexpr std::array<std::string_view, 14> smallHead{
    "   oooooooo   ", //
    "  otttttthto  ", //
    " ottthhhhhtto ", //
    "ootgggggggttto", //
    "ottttthhhhhtto", //
    "oooooooooooooo", //
    " ovvvwocccco  ", //
    " ovwwwoccheo  ", //
    " ovwwwochccco ", //
    "  ovwocccchcco", //
    "  ovwoccccooo ", //
    "  ovwwwwwwwo  ", //
    "   ovwwwwwo   ", //
    "   oovvvvo    ", //
};

TEST(SmallestIcon, ShowsTheFarmersHeadPixelByPixel) {
    const QImage image = icon(16);
    ASSERT_FALSE(image.isNull());
    const QRect bounds = opaqueBounds(image);
    EXPECT_EQ(bounds, QRect(1, 1, 14, 14));
    expectEnlargedSprite(image, bounds, smallHead, 0, farmerColor);
}

} // namespace
} // namespace furrowkin
