// The QPainter surface: crisp fills, and text that matches QPainter's own drawText.
#include "platform/qt/Fonts.h"
#include "platform/qt/QPainterSurface.h"
#include "RenderSupport.h"
#include "view/ColorCache.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace furrowkin::test {
namespace {

// QImage leaves its pixels uninitialised, so the fill is needed before two images can be compared
// or untouched pixels read as 0.
QImage blank(int width = 260, int height = 250) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Two rectangles that share the edge x = 6 are painted, then all 400 pixels are read back, so a
// gap, an overlap or a softened border shows up as a wrong pixel.
TEST(QPainterSurfaceTest, CellsAreCrispSquares) {
    QImage image = blank(20, 20);
    {
        // The inner block ends the painter before the image is read; the surface is declared after
        // it and so is destroyed first.
        QPainter painter(&image);
        QPainterSurface surface(painter, 20, 20);
        surface.setAntialiasing(false);
        surface.fillRect({3, 4, 3, 3}, {1, 0, 0, 1});
        surface.fillRect({6, 4, 6, 3}, {0, 0, 1, 1});
    }
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool red = x >= 3 && x < 6 && y >= 4 && y < 7;
            const bool blue = x >= 6 && x < 12 && y >= 4 && y < 7;
            // Right and bottom edges are exclusive: red covers x 3 to 5 and blue x 6 to 11, both
            // on rows 4 to 6. Everything else must stay fully transparent, which is 0.
            const QRgb expected = red ? qRgba(255, 0, 0, 255) : blue ? qRgba(0, 0, 255, 255) : 0;
            EXPECT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
    }
}

// Each case is drawn twice, through the surface and through plain QPainter with the same font,
// colour and flags, and the two images must be identical pixel for pixel.
TEST(QPainterSurfaceTest, TextMatchesQPainterDrawText) {
    struct Case {
        const char* text;
        FontSpec font;
        TextAlign align;
        RectF rect;
        Rgba color;
    };
    const FontSpec label{18, FontSpec::Weight::semibold, true};
    const FontSpec plusOne{18, FontSpec::Weight::bold, true};
    // The cases mix whole and fractional positions, both alignments, opaque and translucent
    // colours, and a long label in a rectangle only 120 wide.
    const Case cases[] = {
        {"已赚 123.45 rmb", label, TextAlign::center, {28, 12, 230, 28}, {1, 0.92, 0.73, 1}},
        {"已赚 123.45 rmb", label, TextAlign::center, {26.5, 12, 230, 28}, {0.23, 0.14, 0.07, 1}},
        {"已赚 0.00 rmb", label, TextAlign::center, {29, 10.5, 150, 28}, {0.23, 0.14, 0.07, 1}},
        {"已赚 98765432109876543210.99 rmb",
         label,
         TextAlign::center,
         {28, 12, 120, 28},
         {1, 0.92, 0.73, 1}},
        {"+1", plusOne, TextAlign::left, {201, 158, 49, 28}, {0.23, 0.14, 0.07, 1}},
        {"+1", plusOne, TextAlign::left, {157, 162.5, 49, 28}, {1, 0.92, 0.73, 0.3}},
        {"+1", plusOne, TextAlign::left, {200, 50.2, 49, 28}, {0.23, 0.14, 0.07, 0.71}},
    };
    for (const Case& c : cases) {
        QImage ours = blank();
        QImage qts = blank();
        {
            QPainter painter(&ours);
            QPainterSurface surface(painter, 260, 250);
            surface.setAntialiasing(true);
            surface.drawText(c.rect, c.text, c.font, c.color, c.align);
        }
        {
            QPainter painter(&qts);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(uiFont(c.font));
            painter.setPen(QColor::fromRgbF(float(c.color.r), float(c.color.g), float(c.color.b),
                                            float(c.color.a)));
            const int horizontal = c.align == TextAlign::center ? Qt::AlignHCenter : Qt::AlignLeft;
            // TextDontClip lets text wider than its rectangle run past the edges, so the reference
            // keeps the overflow of the long label.
            painter.drawText(QRectF(c.rect.x, c.rect.y, c.rect.width, c.rect.height),
                             horizontal | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                             QString::fromUtf8(c.text));
        }
        EXPECT_TRUE(ours == qts) << c.text << " at " << c.rect.x << ", " << c.rect.y;
        // Two empty images would also be equal, so this makes sure that something was drawn.
        EXPECT_NE(ours, blank()) << c.text;
    }
}

TEST(QPainterSurfaceTest, OpaqueValueFillsMatchTheConvertedColour) {
    // Each channel converts on its own, so every level of each channel covers every
    // colour value: the value's own bytes must be the pixel Qt writes for its colour.
    for (int shift : {16, 8, 0}) {
        for (std::uint32_t level = 0; level < 256; ++level) {
            // The tested channel takes the level and the other two stay at 0x5A: level 0x12 with
            // shift 8 gives 0x5A125A.
            const std::uint32_t value = level << shift | (0x5A5A5Au & ~(0xFFu << shift));
            const Rgba color = colorOfValue(value);
            QImage viaValue = blank(12, 12);
            QImage viaColor = blank(12, 12);
            {
                QPainter painter(&viaValue);
                QPainterSurface surface(painter, 12, 12);
                surface.fillOpaque({3, 3, 6, 3}, value, color);
                // The reference image gets no counterpart to this zero-width fill, so a single
                // stray pixel would break the equality below.
                surface.fillOpaque({0, 0, 0, 4}, value, color); // empty: nothing drawn
            }
            {
                QPainter painter(&viaColor);
                QPainterSurface surface(painter, 12, 12);
                surface.setFillBatching(false);
                surface.fillRect({3, 3, 6, 3}, color);
            }
            ASSERT_TRUE(viaValue == viaColor) << std::hex << value;
            // At full alpha, premultiplied and plain channels are the same, so the stored pixel
            // must be the value with 0xFF on top. Pixel (4, 4) lies inside the fill, which spans x
            // 3 to 8 and y 3 to 5.
            ASSERT_EQ(viaValue.pixel(4, 4), 0xFF000000u | value) << std::hex << value;
        }
    }
    // Off the whole pixels or partly outside, the fill falls back to the colour.
    for (const RectF rect : {RectF{2.5, 3, 3, 3}, RectF{9, 9, 6, 6}, RectF{-2, 0, 4, 4}}) {
        QImage viaValue = blank(12, 12);
        QImage viaColor = blank(12, 12);
        {
            QPainter painter(&viaValue);
            QPainterSurface surface(painter, 12, 12);
            // The first rectangle runs from x = 2.5 to 5.5, the second reaches 15 in a 12-pixel
            // image, and the third starts two pixels left of it.
            surface.fillOpaque(rect, 0x3366CC, colorOfValue(0x3366CC));
        }
        {
            QPainter painter(&viaColor);
            QPainterSurface surface(painter, 12, 12);
            surface.setFillBatching(false);
            surface.fillRect(rect, colorOfValue(0x3366CC));
        }
        EXPECT_TRUE(viaValue == viaColor) << rect.x << "," << rect.y;
    }
}

} // namespace
} // namespace furrowkin::test
