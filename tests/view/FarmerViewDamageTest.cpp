// The pet view redraws only what changed: the picture after every tick's partial
// repaint is the picture of a whole redraw, and the parts stay small.
#include "FarmerViewSupport.h"
#include "RenderSupport.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace furrowkin::test {
namespace {

/// Repaints the view's last redraw rectangles into `shown` the way the backing store
/// does: each is cleared, then painted by the view's paint event clipped to it.
void repaintLastRedraw(FarmerView& view, QImage& shown) {
    for (const QRect& rect : view.lastRedrawRects()) {
        {
            QPainter painter(&shown);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect, Qt::transparent);
        }
        view.render(&shown, rect.topLeft(), QRegion(rect), QWidget::DrawChildren);
    }
}

std::int64_t percentile(std::vector<std::int64_t> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(fraction * double(values.size() - 1) + 0.5);
    return values[index];
}

TEST_F(PetViewTest, TicksRedrawOnlyWhatChangedAndMatchAWholeRedraw) {
    struct Case {
        const char* style;
        double seconds;
        std::int64_t p90Limit; // points per redraw
    };
    // The farm hoes and rewards all the time; the fishing run covers two waits and
    // catches. 17 000 points is the goal for the farm's 90th percentile.
    const Case cases[] = {{"farm", 12, 17000}, {"fishing", 50, 17000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        view = makeView(SalarySettings{2000, 0, 1439}, c.style);
        view->updateAnimation();
        QImage shown = wholeRender(*view);
        std::vector<std::int64_t> areas;
        const int ticks = int(c.seconds * 30);
        for (int i = 0; i < ticks; ++i) {
            advance(1.0 / 30);
            const auto before = view->redrawRequestCount();
            view->updateAnimation();
            if (view->redrawRequestCount() == before)
                continue;
            areas.push_back(view->lastRedrawArea());
            repaintLastRedraw(*view, shown);
            const QImage whole = wholeRender(*view);
            ASSERT_TRUE(shown == whole) << "tick " << i;
            // The recorded frame, parts taken from the frame before included, is the
            // picture the pass draws for this moment.
            ASSERT_TRUE(whole == renderPet(view->petState()).convertToFormat(whole.format()))
                << "tick " << i;
        }
        ASSERT_GT(areas.size(), 10u);
        const std::int64_t median = percentile(areas, 0.5);
        const std::int64_t p90 = percentile(areas, 0.9);
        RecordProperty(std::string(c.style) + "MedianPoints", int(median));
        RecordProperty(std::string(c.style) + "P90Points", int(p90));
        std::printf("%s: %zu redraws, median %lld points, p90 %lld points\n", c.style, areas.size(),
                    static_cast<long long>(median), static_cast<long long>(p90));
        EXPECT_LE(p90, c.p90Limit);
        EXPECT_LT(median, 260 * 250 / 4) << "a redraw is far smaller than the view";
    }
}

} // namespace
} // namespace furrowkin::test
