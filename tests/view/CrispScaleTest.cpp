// Run once per device pixel ratio (QT_SCALE_FACTOR set by the build): every cell of the
// pet is the same whole number of device pixels in both scenes.
#include "view/CrispScale.h"

#include "CellRuns.h"
#include "FarmerViewSupport.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <string>

namespace furrowkin::test {
namespace {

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
        ASSERT_NE(pixels, 0) << "the ratio " << ratio << " (QT_SCALE_FACTOR not taken up?)";
        EXPECT_EQ(crispScale::cellPixels(ratio), pixels);
        const CellRuns runs = farmerRuns(grabbed.toImage());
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
