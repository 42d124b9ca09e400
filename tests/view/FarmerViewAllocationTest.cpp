#include "FarmerViewSupport.h"
#include "support/AllocationCount.h"

namespace furrowkin::test {
namespace {

TEST_F(PetViewTest, TicksAllocateNothingOnceRunning) {
    struct Case {
        const char* style;
        double step; // seconds between ticks
    };
    // Frozen clocks rebuild the same key; 1/30 s steps change it on every frame, through
    // rewards and catches. The label, which is formatted anew once a second, stays in one
    // second here.
    const Case cases[] = {{"farm", 0}, {"fishing", 0}, {"farm", 1.0 / 30}, {"fishing", 1.0 / 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.step));
        view = makeView(SalarySettings{0, 600, 1200}, c.style);
        const Instant labelTime = wall;
        view->setSalaryDateProvider([labelTime] { return labelTime; });
        advance(20.0); // the fishing catch is under way
        view->updateAnimation();
        // Every tick records the draw pass, so the first cycle fills the process-wide
        // colour cache with the colours first drawn in it; after that nothing is new.
        for (int i = 0; i < 60; ++i) {
            advance(c.step);
            view->updateAnimation();
        }
        const long before = testing::allocationCount();
        for (int i = 0; i < 60; ++i) {
            advance(c.step);
            view->updateAnimation();
        }
        EXPECT_EQ(testing::allocationCount() - before, 0);
    }
}

} // namespace
} // namespace furrowkin::test
