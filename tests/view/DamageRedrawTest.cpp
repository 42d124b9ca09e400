// Redrawing only what changed between two frames gives the picture of a whole redraw,
// at every step of both scenes' cycles, and the changed part stays small.
#include "RenderSupport.h"
#include "platform/qt/QPainterSurface.h"
#include "view/DamageRegion.h"
#include "view/FrameRecord.h"
#include "view/PetPainter.h"

#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

namespace furrowkin::test {
namespace {

/// The states of a scene's cycle at the moments the pet redraws them: the farm over
/// three hoe cycles with and without a rising reward, the fishing scene over a wait, a
/// catch and the recast, stepped by 1/30 s around the catch.
std::vector<PetState> farmCycle() {
    std::vector<PetState> frames;
    for (int i = 0; i < 24; ++i)
        frames.push_back(farmState(i % 8, i % 3 == 0 ? std::nullopt : std::optional(0.025 * i)));
    for (int i = 0; i < 18; ++i) // one reward rising, a frame every 1/30 s
        frames.push_back(farmState(4 + i / 4, i / 30.0));
    return frames;
}

std::vector<PetState> fishingCycle() {
    std::vector<PetState> frames;
    for (double e = 0; e < 22.5; e += 0.37)
        frames.push_back(fishingState(e));
    for (double e = 19.9; e < 21.4; e += 1.0 / 30)
        frames.push_back(fishingState(e));
    return frames;
}

/// The damage between two recorded frames.
DamageRegion damageBetween(const FrameRecord& before, const FrameRecord& after, QSize size) {
    DamageRegion damage;
    damage.reset(size);
    FrameRecord::compare(before, after, [&](const QRect& box) { damage.add(box); });
    return damage;
}

/// Clears and redraws the rectangles of `image` from the frame, as the pet does in its
/// own image and as the backing store does in the toolkit's path (cleared, clipped).
void redrawParts(QImage& image, std::span<const QRect> rects, const FrameRecord& frame) {
    QPainter painter(&image);
    QPainterSurface surface(painter, image.width(), image.height());
    for (const QRect& rect : rects) {
        painter.setClipRect(rect);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        frame.replay(surface, rect);
        surface.flush();
    }
}

struct Scene {
    const char* name;
    std::vector<PetState> frames;
};

TEST(DamageRedrawTest, RedrawingTheDamageMatchesAWholeRedrawThroughBothCycles) {
    const Scene scenes[] = {{"farm", farmCycle()}, {"fishing", fishingCycle()}};
    const QSize size(260, 250);
    for (const Scene& scene : scenes) {
        FrameRecord shown, next;
        paintPet(shown, scene.frames.front());
        QImage image = renderPet(scene.frames.front());
        for (std::size_t i = 1; i < scene.frames.size(); ++i) {
            // Every pair of frames, not only neighbours: a skipped tick may join any two.
            const PetState& state = scene.frames[i];
            next.reset(size.width(), size.height());
            paintPet(next, state);
            DamageRegion damage = damageBetween(shown, next, size);
            redrawParts(image, damage.rects(), next);
            std::swap(shown, next);
            ASSERT_TRUE(image == renderPet(state)) << scene.name << " frame " << i;
        }
    }
}

TEST(DamageRedrawTest, AnyTwoMomentsOfACycleJoinPixelExactly) {
    const Scene scenes[] = {{"farm", farmCycle()}, {"fishing", fishingCycle()}};
    const QSize size(260, 250);
    for (const Scene& scene : scenes) {
        const std::size_t n = scene.frames.size();
        for (std::size_t i = 0; i < n; i += 5) {
            for (std::size_t j = 0; j < n; j += 7) {
                FrameRecord before, after;
                paintPet(before, scene.frames[i]);
                paintPet(after, scene.frames[j]);
                QImage image = renderPet(scene.frames[i]);
                DamageRegion damage = damageBetween(before, after, size);
                redrawParts(image, damage.rects(), after);
                ASSERT_TRUE(image == renderPet(scene.frames[j]))
                    << scene.name << " from " << i << " to " << j;
            }
        }
    }
}

TEST(DamageRedrawTest, ANewLabelDamagesItsLineAndAnUnchangedFrameNothing) {
    const QSize size(260, 250);
    PetState state = farmState(2);
    FrameRecord a, b;
    paintPet(a, state);
    paintPet(b, state);
    EXPECT_TRUE(damageBetween(a, b, size).isEmpty()) << "the same frame twice";

    state.amount = "已赚 123.46 rmb";
    FrameRecord c;
    paintPet(c, state);
    DamageRegion damage = damageBetween(a, c, size);
    ASSERT_FALSE(damage.isEmpty());
    QRect bounds;
    for (const QRect& r : damage.rects())
        bounds |= r;
    // Only the label's line (its outline and ink reach y 46), rounded out to whole
    // tiles of five points: the farmer and the soil further down are untouched.
    EXPECT_LE(bounds.bottom(), 49) << "the label's text changed, nothing else";
    QImage image = renderPet(farmState(2));
    redrawParts(image, damage.rects(), c);
    EXPECT_TRUE(image == renderPet(state));
}

TEST(DamageRedrawTest, RectanglesCoverEveryBoxWithoutOverlapping) {
    struct Case {
        const char* name;
        QSize frame;
        std::vector<QRect> boxes;
    };
    std::vector<QRect> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(QRect(3 + i * 6, (i * 37) % 230, 4, 5));
    const Case cases[] = {
        {"one box", QSize(260, 250), {QRect(61, 100, 3, 3)}},
        {"two far apart", QSize(260, 250), {QRect(0, 0, 2, 2), QRect(250, 240, 10, 10)}},
        {"overlapping", QSize(260, 250), {QRect(10, 10, 50, 50), QRect(40, 40, 50, 50)}},
        {"sticking out", QSize(260, 250), {QRect(-20, -5, 30, 30), QRect(255, 245, 30, 30)}},
        {"many small", QSize(260, 250), many},
        {"larger than the grid", QSize(500, 400), {QRect(10, 10, 5, 5), QRect(480, 390, 9, 9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamageRegion damage;
        damage.reset(c.frame);
        for (const QRect& box : c.boxes)
            damage.add(box);
        const auto rects = damage.rects();
        EXPECT_LE(rects.size(), std::size_t(DamageRegion::maximumRects));
        const QRect frame(QPoint(0, 0), c.frame);
        for (const QRect& box : c.boxes) {
            const QRect inside = box & frame;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    ASSERT_TRUE(std::any_of(rects.begin(), rects.end(),
                                            [&](const QRect& r) { return r.contains(x, y); }))
                        << x << "," << y << " is not covered";
        }
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_TRUE(frame.contains(rects[i]));
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
        }
    }
}

} // namespace
} // namespace furrowkin::test
