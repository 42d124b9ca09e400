// The opaque rendition, for desktops where nothing blends the pet's translucent pixels:
// every pixel shown is opaque and of its own colour, every other one is left out, a
// fade keeps about the share of its pixels its opacity gives, and any part of a frame
// comes out as it does in the whole.
#include "view/OpaqueRendition.h"

#include "RenderSupport.h"

#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>

namespace furrowkin::test {
namespace {

struct Case {
    const char* name;
    PetState state;
    QRect fadeArea; ///< where a fading sprite lies, if the case has one
};

std::vector<Case> cases() {
    return {
        {"fading coin and +1, alpha 0.71", farmState(6, 0.45), QRect(170, 60, 90, 50)},
        {"fading coin and +1, alpha 0.24", farmState(7, 0.55), QRect(170, 40, 90, 50)},
        {"label edge", farmState(0), QRect()},
        {"raised hoe", farmState(2), QRect()},
    };
}

bool nearBlack(QRgb p) {
    return qRed(p) < 12 && qGreen(p) < 12 && qBlue(p) < 12;
}

TEST(RenditionTest, EveryPixelIsOpaqueInItsOwnColourOrLeftOut) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QImage drawn = renderPet(c.state);
        QImage shown = drawn;
        applyOpaqueRendition(shown, shown.rect());
        int translucent = 0, fading = 0, kept = 0;
        double opacity = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb before = drawn.pixel(x, y), after = shown.pixel(x, y);
                const int alpha = qAlpha(before);
                ASSERT_TRUE(qAlpha(after) == 0 || qAlpha(after) == 255) << x << "," << y;
                if (alpha == 255 || alpha == 0) {
                    ASSERT_EQ(after, before) << x << "," << y;
                    continue;
                }
                ++translucent;
                const bool inFade = c.fadeArea.contains(x, y);
                fading += inFade;
                opacity += inFade ? alpha / 255.0 : 0;
                if (qAlpha(after) == 0) {
                    ASSERT_EQ(after, 0u) << x << "," << y;
                    continue;
                }
                kept += inFade;
                // Its own colour: the drawn colour without the premultiplied darkening.
                const QRgb own = qUnpremultiply(before);
                EXPECT_LE(std::abs(qRed(after) - qRed(own)), 1) << x << "," << y;
                EXPECT_LE(std::abs(qGreen(after) - qGreen(own)), 1) << x << "," << y;
                EXPECT_LE(std::abs(qBlue(after) - qBlue(own)), 1) << x << "," << y;
                EXPECT_FALSE(nearBlack(after)) << x << "," << y;
            }
        }
        // The label's antialiased edge is translucent in every frame.
        EXPECT_GT(translucent, 50);
        if (!c.fadeArea.isEmpty()) {
            // An ordered dither keeps the sprite's opacity as the share of its pixels.
            ASSERT_GT(fading, 100);
            EXPECT_NEAR(kept, opacity, opacity * 0.1) << "of " << fading;
            EXPECT_GT(kept, 0);
        }
    }
}

TEST(RenditionTest, APartComesOutAsInTheWholeFrame) {
    const QImage drawn = renderPet(farmState(6, 0.45));
    QImage whole = drawn;
    applyOpaqueRendition(whole, whole.rect());
    // Parts of odd sizes and places, as a redraw's changed rectangles are.
    QImage parts = drawn;
    for (const QRect& part : {QRect(0, 0, 131, 37), QRect(131, 0, 129, 37), QRect(0, 37, 7, 213),
                              QRect(7, 37, 253, 101), QRect(7, 138, 253, 112)})
        applyOpaqueRendition(parts, part);
    EXPECT_TRUE(parts == whole);
}

} // namespace
} // namespace furrowkin::test
