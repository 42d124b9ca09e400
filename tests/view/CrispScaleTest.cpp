// Run once per device pixel ratio (QT_SCALE_FACTOR set by the build): every cell of the
// pet is the same whole number of device pixels in both scenes.
#include "view/CrispScale.h"

#include "FarmerViewSupport.h"
#include "view/Sprites.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <numeric>
#include <string>

namespace furrowkin::test {
namespace {

/// The cell sizes looked at: fractional ratios get the nearest whole size that keeps the
/// farmer inside the window; whole ratios keep 3 x ratio.
int expectedCellPixels(double ratio) {
    struct Case {
        double ratio;
        int pixels;
    };
    for (const Case& c : {Case{1.25, 4}, Case{1.5, 4}, Case{1.75, 5}, Case{2, 6}})
        if (c.ratio == ratio)
            return c.pixels;
    ADD_FAILURE() << "no expected cell size for the ratio " << ratio
                  << " (QT_SCALE_FACTOR not taken up?)";
    return 0;
}

bool inFarmerPalette(QRgb pixel) {
    if (qAlpha(pixel) != 255)
        return false;
    for (char letter : std::string("othgvwcerslbnk"))
        if (sprites::farmerPalette.find(char32_t(letter)) == (pixel & 0xFFFFFFu))
            return true;
    return false;
}

/// The runs of one farmer colour along the rows and the columns of the image.
struct Runs {
    int gcd = 0;
    int shortest = 0;
    int count = 0;
};

Runs farmerRuns(const QImage& image) {
    Runs runs;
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
                const QRgb pixel = pixelAt(line, start);
                // A run at the image's edge may be cut.
                if (inFarmerPalette(pixel) && start > 0 && i < length)
                    note(i - start);
                start = i;
            }
        }
    };
    scan(image.height(), image.width(), [&](int y, int x) { return image.pixel(x, y); });
    scan(image.width(), image.height(), [&](int x, int y) { return image.pixel(x, y); });
    return runs;
}

class CrispScaleTest : public PetViewTest {};

TEST_F(CrispScaleTest, EveryCellIsTheSameWholeNumberOfDevicePixels) {
    struct Scene {
        const char* style;
        double seconds; // how far the clocks move on first
    };
    for (const Scene& scene : {Scene{"farm", 0}, Scene{"farm", 0.5}, Scene{"fishing", 7.6}}) {
        SCOPED_TRACE(std::string(scene.style) + " after " + std::to_string(scene.seconds));
        view = makeView(SalarySettings::default_, scene.style);
        advance(scene.seconds);
        // As in the pet's window: what the pet does not draw stays transparent.
        view->setAttribute(Qt::WA_TranslucentBackground);
        view->show();
        view->updateAnimation();
        const QPixmap grabbed = view->grab();
        const double ratio = grabbed.devicePixelRatio();
        const int pixels = expectedCellPixels(ratio);
        EXPECT_EQ(crispScale::cellPixels(ratio), pixels);
        const Runs runs = farmerRuns(grabbed.toImage());
        ASSERT_GT(runs.count, 100);
        EXPECT_EQ(runs.gcd, pixels) << "runs of " << runs.shortest << " pixels and more";
        EXPECT_EQ(runs.shortest, pixels);
        // Drawn larger, the picture still keeps clear of the window's edges: nothing is cut.
        const QImage image = grabbed.toImage();
        int edgeInk = 0;
        for (int x = 0; x < image.width(); ++x)
            edgeInk += (qAlpha(image.pixel(x, 0)) != 0) +
                       (qAlpha(image.pixel(x, image.height() - 1)) != 0);
        for (int y = 0; y < image.height(); ++y)
            edgeInk +=
                (qAlpha(image.pixel(0, y)) != 0) + (qAlpha(image.pixel(image.width() - 1, y)) != 0);
        EXPECT_EQ(edgeInk, 0);
        view->hide();
    }
}

} // namespace
} // namespace furrowkin::test
