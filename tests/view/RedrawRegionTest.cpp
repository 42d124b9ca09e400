// Repainting only a scene's box after an earlier frame gives the picture of a whole
// redraw, as the pet window's partial redraws rely on.
#include "platform/qt/QPainterSurface.h"
#include "RenderSupport.h"
#include "view/PetPainter.h"
#include "view/RedrawRegion.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace furrowkin::test {
namespace {

/// Repaints `box` of `image` with the state the way the window's backing store does:
/// the part is cleared to transparent and the whole pass is painted clipped to it.
void repaintPart(QImage& image, const QRect& box, const PetState& state) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(box, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(box);
    QPainterSurface surface(painter, image.width(), image.height());
    paintPet(surface, state);
}

TEST(RedrawRegionTest, RepaintingTheSceneBoxMatchesAWholeRedraw) {
    struct Case {
        const char* name;
        std::vector<PetState> frames;
    };
    std::vector<PetState> farm;
    for (int i = 0; i < 24; ++i)
        farm.push_back(farmState(i % 8, i % 3 == 0 ? std::nullopt : std::optional(0.025 * i)));
    std::vector<PetState> fishing;
    for (double e = 0; e < 22.5; e += 0.37)
        fishing.push_back(fishingState(e));
    for (double e = 19.9; e < 21.4; e += 0.033)
        fishing.push_back(fishingState(e));
    const Case cases[] = {{"farm", farm}, {"fishing", fishing}};
    for (const Case& c : cases) {
        QImage shown = renderPet(c.frames.front());
        for (std::size_t i = 1; i < c.frames.size(); ++i) {
            const PetState& state = c.frames[i];
            repaintPart(shown, RedrawRegion::sceneBox(state.fishing), state);
            ASSERT_TRUE(shown == renderPet(state)) << c.name << " frame " << i;
        }
    }
}

TEST(RedrawRegionTest, EverythingASceneDrawsStaysInItsBox) {
    // Every fill and text box after the label and the badge, over whole cycles.
    for (bool fishing : {false, true}) {
        const QRect box = RedrawRegion::sceneBox(fishing);
        const QRectF inner = QRectF(box).adjusted(3, 3, -3, -3); // room for glyph ink
        for (int i = 0; i < 4000; ++i) {
            const PetState state =
                fishing ? fishingState(i * 0.011)
                        : farmState(i % 8, i < 8 ? std::nullopt : std::optional(i * 0.00015));
            RecordingSurface surface;
            paintPet(surface, state);
            const auto& calls = surface.calls();
            int switches = 0;
            for (const auto& call : calls) {
                if (call.kind == RecordingSurface::Call::Kind::antialiasing) {
                    ++switches;
                    continue;
                }
                if (switches < 4) // the label and the badge
                    continue;
                const QRectF drawn(call.rect.x, call.rect.y, call.rect.width, call.rect.height);
                ASSERT_TRUE(inner.contains(drawn))
                    << (fishing ? "fishing" : "farm") << " state " << i << " draws at " << drawn.x()
                    << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
            }
        }
    }
}

TEST(RedrawRegionTest, OnlyAnUnchangedSceneTextAndSizeRepaintsAPart) {
    RedrawRegion region;
    const QSize size(260, 250);
    struct Step {
        bool fishing;
        const char* amount;
        QSize size;
        bool whole;
    };
    const Step steps[] = {
        {false, "已赚 1.00 rmb", size, true}, // first request
        {false, "已赚 1.00 rmb", size, false},
        {false, "已赚 1.01 rmb", size, true}, // the label changed
        {false, "已赚 1.01 rmb", size, false},
        {true, "已赚 1.01 rmb", size, true}, // the scene changed
        {true, "已赚 1.01 rmb", size, false},
        {true, "已赚 1.01 rmb", QSize(180, 250), true}, // the view was resized
        {true, "已赚 1.01 rmb", QSize(180, 250), false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        const QRect part = region.next(s.fishing, s.amount, s.size);
        EXPECT_EQ(part.isNull(), s.whole) << "step " << i;
        if (!s.whole) {
            EXPECT_EQ(part, RedrawRegion::sceneBox(s.fishing) & QRect(QPoint(), s.size))
                << "step " << i;
        }
    }
    region.reset();
    EXPECT_TRUE(region.next(true, "已赚 1.01 rmb", QSize(180, 250)).isNull());
}

} // namespace
} // namespace furrowkin::test
