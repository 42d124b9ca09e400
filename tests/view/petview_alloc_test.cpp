#include "petview_support.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

// Counts every allocation of the test program, so a test can see whether a stretch of
// code allocated at all.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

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
        const long before = allocations.load();
        for (int i = 0; i < 60; ++i) {
            advance(c.step);
            view->updateAnimation();
        }
        EXPECT_EQ(allocations.load() - before, 0);
    }
}

} // namespace
} // namespace furrowkin::test
