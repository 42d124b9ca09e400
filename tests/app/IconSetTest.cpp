#include "view/Sprites.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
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

/// The scalable icon drawn cell by cell: every rectangle of the SVG filled into an image of
/// its canvas, one pixel per unit. Fails the test on a part it cannot read.
QImage rasterised(const QByteArray& svg) {
    const QRegularExpression canvas(QStringLiteral(R"re(viewBox="0 0 (\d+) (\d+)")re"));
    const auto size = canvas.match(QString::fromUtf8(svg));
    EXPECT_TRUE(size.hasMatch()) << "no viewBox";
    QImage image(size.captured(1).toInt(), size.captured(2).toInt(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QRegularExpression rect(QStringLiteral(
        R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="#([0-9a-f]{6})"/>)re"));
    int rects = 0;
    for (const QString& line : QString::fromUtf8(svg).split('\n')) {
        if (!line.startsWith(QStringLiteral("<rect")))
            continue;
        const auto m = rect.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        if (!m.hasMatch())
            continue;
        ++rects;
        const QRgb color = 0xFF000000u | m.captured(5).toUInt(nullptr, 16);
        for (int y = 0; y < m.captured(4).toInt(); ++y)
            for (int x = 0; x < m.captured(3).toInt(); ++x)
                image.setPixel(m.captured(1).toInt() + x, m.captured(2).toInt() + y, color);
    }
    EXPECT_GT(rects, 0);
    return image;
}

TEST(ScalableIcon, IsTheHeadOfTheLargeIconsSquareByCell) {
    QFile file(QStringLiteral(FURROWKIN_ICON_DIR "/scalable/apps/com.plotbench.furrowkin.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no scalable icon";
    const QByteArray svg = file.readAll();
    EXPECT_TRUE(svg.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
    EXPECT_TRUE(svg.contains("shape-rendering=\"crispEdges\""));
    const QImage image = rasterised(svg);
    ASSERT_EQ(image.width(), image.height());
    const QRect bounds = opaqueBounds(image);
    expectEnlargedSprite(image, bounds, sprites::head, 2, farmerColor);
    // Centred, with the large icons' margin of a sixteenth all round (to a unit).
    EXPECT_LE(std::abs(bounds.left() - (image.width() - 1 - bounds.right())), 1);
    EXPECT_LE(std::abs(bounds.top() - (image.height() - 1 - bounds.bottom())), 1);
    EXPECT_GE(std::min(bounds.left(), bounds.top()) * 16, image.width() - 16);
}

} // namespace
} // namespace furrowkin
