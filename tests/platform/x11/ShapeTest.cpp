// The real program on a real X server, with the window manager and compositor the
// harness started: clicks on transparent pixels reach the window below, the drawn
// parts take them, the transparent corner shows what is below it, and the bounding
// shape follows a compositing manager starting and stopping.
#include "ShapeSupport.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace furrowkin::test {
namespace {

/// A point of the pet that is transparent in every frame (left of the badge, above the
/// label) and one that is always drawn (the soil under the farmer), in pet coordinates.
constexpr QPoint transparentCorner(4, 4);
constexpr QPoint soil(100, 222);
const QColor belowColour(255, 0, 255);

class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(xConnection(), nullptr) << "the shape tests need a real X server";
        for (const char* tool : {"xdotool", "import", "xcompmgr"})
            ASSERT_TRUE(installed(QString::fromLatin1(tool)))
                << tool << " is not installed (scripts/bootstrap installs it)";
        below = std::make_unique<ColouredWindow>(belowColour);
        below->setGeometry(40, 40, 420, 420);
        below->show();
        ASSERT_TRUE(waitUntil([&] { return below->windowHandle()->isExposed(); }, 30))
            << "the window below never appeared";
        // The window manager may have placed it elsewhere: the pet goes over its middle.
        const QPoint topLeft = below->mapToGlobal(QPoint(0, 0));
        pet = std::make_unique<PetProcess>(topLeft + QPoint(80, 80));
        ASSERT_TRUE(pet->waitForPet()) << "the pet window never appeared shaped\n"
                                       << pet->log().toStdString();
        // Wait until the pet is where it was placed (a window manager may move it later).
        ASSERT_TRUE(waitUntil([&] {
            const QPoint o = pet->origin();
            return QRect(below->mapToGlobal(QPoint(0, 0)), below->size())
                .contains(QRect(o, QSize(260, 250)));
        })) << "the pet is not over the window below";
    }

    QPoint onScreen(QPoint inPet) const { return pet->origin() + inPet; }

    std::unique_ptr<ColouredWindow> below;
    std::unique_ptr<PetProcess> pet;
};

TEST_F(ShapeTest, ATransparentPixelPassesTheClickAndTheDrawnSceneTakesIt) {
    SCOPED_TRACE(("wm " + windowManager() + ", compositor " + compositor()).toStdString());
    const WindowShapes shapes = shapesOf(pet->window());
    EXPECT_FALSE(shapes.inputContains(transparentCorner));
    EXPECT_TRUE(shapes.inputContains(soil));

    // The soil takes the pointer and the click: the window below sees nothing of it.
    // The middle button: a left press on the pet starts a window move, which would
    // carry the pet along with the pointer.
    EXPECT_TRUE(pet->isPetOrItsFrame(windowUnderPointer(onScreen(soil))));
    clickAt(onScreen(soil), 2);
    // The transparent corner lets it through. Events arrive in order, so once the
    // corner's click has arrived, the soil's would have arrived before it.
    EXPECT_FALSE(pet->isPetOrItsFrame(windowUnderPointer(onScreen(transparentCorner))));
    clickAt(onScreen(transparentCorner), 1);
    ASSERT_TRUE(waitUntil([&] { return below->presses >= 1; }))
        << "a click on a transparent pixel of the pet did not reach the window below";
    QTest::qWait(0);
    EXPECT_EQ(below->presses, 1) << "the click on the drawn soil went through the pet";
    EXPECT_EQ(below->lastPress, onScreen(transparentCorner));
}

TEST_F(ShapeTest, TheTransparentCornerShowsTheWindowBelow) {
    SCOPED_TRACE(("wm " + windowManager() + ", compositor " + compositor()).toStdString());
    const QString folder = qEnvironmentVariable("FURROWKIN_SHAPE_SHOTS");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    const QString path = folder.isEmpty() ? QString() : folder + QStringLiteral("/pet.png");
    // The compositor may need a moment to paint the new window: wait for the soil.
    QImage shot;
    const QRgb soilColour = qRgb(0x67, 0x40, 0x2B);
    ASSERT_TRUE(waitUntil([&] {
        shot = screenshot(path);
        if (shot.isNull())
            return false;
        const QRgb s = shot.pixel(onScreen(soil)) & 0xFFFFFF;
        return s != (belowColour.rgb() & 0xFFFFFF) && qAlpha(shot.pixel(onScreen(soil))) == 255 &&
               s != 0;
    })) << "the screenshot never showed the pet's soil";
    (void)soilColour;
    EXPECT_EQ(shot.pixel(onScreen(transparentCorner)) & 0xFFFFFF, belowColour.rgb() & 0xFFFFFF)
        << "the transparent corner does not show the window below";
    // The whole band above the label is transparent, on every column of the pet.
    for (int x = 0; x < 260; x += 13)
        EXPECT_EQ(shot.pixel(onScreen(QPoint(x, 2))) & 0xFFFFFF, belowColour.rgb() & 0xFFFFFF)
            << "column " << x;
}

TEST_F(ShapeTest, NoCaptureOfTheRunningFarmShowsANearBlackPixel) {
    SCOPED_TRACE(("wm " + windowManager() + ", compositor " + compositor()).toStdString());
    // Nothing of the pet is near black: a dark pixel on screen is a translucent pixel
    // shown in its premultiplied colour, or a part of the window shown before its pixels
    // arrived. 250 captures 30 ms apart: about eight swings, each with its rising and
    // fading reward.
    const QRect petOnScreen(pet->origin(), QSize(260, 250));
    int captures = 0, worst = 0, worstCapture = -1;
    QImage worstShot;
    for (int i = 0; i < 250; ++i) {
        QTest::qWait(30);
        const QImage shot = screenPixels(petOnScreen);
        ASSERT_FALSE(shot.isNull()) << "capture " << i;
        ++captures;
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                dark += qRed(line[x]) < 12 && qGreen(line[x]) < 12 && qBlue(line[x]) < 12;
        }
        if (dark > worst) {
            worst = dark;
            worstCapture = i;
            worstShot = shot;
        }
    }
    const QString folder = qEnvironmentVariable("FURROWKIN_SHAPE_SHOTS");
    if (worst > 0 && !folder.isEmpty()) {
        QDir().mkpath(folder);
        worstShot.save(folder + QStringLiteral("/darkest-capture.png"));
    }
    EXPECT_EQ(worst, 0) << "capture " << worstCapture << " of " << captures << " holds " << worst
                        << " near-black pixels";
}

TEST_F(ShapeTest, TheBoundingShapeFollowsACompositorStartingAndStopping) {
    SCOPED_TRACE(("wm " + windowManager() + ", compositor " + compositor()).toStdString());
    if (compositor() != QLatin1String("none")) {
        // A compositor blends the transparent pixels: the window keeps its whole box.
        EXPECT_FALSE(shapesOf(pet->window()).boundingShaped);
        EXPECT_TRUE(shapesOf(pet->window()).inputShaped);
        return;
    }
    EXPECT_TRUE(shapesOf(pet->window()).boundingShaped);
    QProcess manager;
    manager.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(manager.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return !shapesOf(pet->window()).boundingShaped; }))
        << "the window stayed shaped under a compositor";
    EXPECT_TRUE(shapesOf(pet->window()).inputShaped);
    manager.terminate();
    ASSERT_TRUE(manager.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return shapesOf(pet->window()).boundingShaped; }))
        << "the window was not shaped again after the compositor stopped";
    EXPECT_TRUE(shapesOf(pet->window()).inputShaped);
}

} // namespace
} // namespace furrowkin::test
