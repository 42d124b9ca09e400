// The real program at fractional scale factors, its pixels read back from the X server:
// every cell of the pet is the same whole number of device pixels in what the window
// shows, as the pet sends it past the toolkit.
#include "CellRuns.h"
#include "ShapeSupport.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace furrowkin::test {
namespace {

QSize windowSize(xcb_window_t window) {
    xcb_connection_t* c = xConnection();
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!reply)
        return {};
    const QSize size(reply->width, reply->height);
    std::free(reply);
    return size;
}

TEST(ScaledPetTest, EveryCellOnTheServerIsTheSameWholeNumberOfDevicePixels) {
    for (const char* scale : {"1.25", "1.5", "1.75"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        qputenv("QT_SCALE_FACTOR", scale);
        auto pet = std::make_unique<PetProcess>(QPoint(40, 40), QStringLiteral("fishing"));
        qunsetenv("QT_SCALE_FACTOR");
        ASSERT_TRUE(pet->waitForPet()) << pet->log().toStdString();
        const int pixels = expectedCellPixels(QByteArray(scale).toDouble());
        CellRuns runs;
        // The first frame may still be on its way when the window is mapped and shaped.
        EXPECT_TRUE(waitUntil([&] {
            runs = farmerRuns(windowPixels(pet->window(), windowSize(pet->window())));
            return runs.count > 100;
        })) << pet->log().toStdString();
        EXPECT_EQ(runs.gcd, pixels) << "runs of " << runs.shortest << " pixels and more";
        EXPECT_EQ(runs.shortest, pixels);
    }
}

} // namespace
} // namespace furrowkin::test
