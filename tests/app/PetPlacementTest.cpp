/*
 * Checks where an asked window position ends up and when a box counts as being on a screen,
 * against two fixed screens. Positions belong to the window, while being on a screen is judged by
 * the farmer's box moved by that position, so the expected places carry the box's offsets of 45
 * and 12.
 */
#include "app/PetPlacement.h"

#include <gtest/gtest.h>

namespace furrowkin {
namespace {

// Two screens side by side; the left one has a 40-pixel panel along its bottom.
const QRect left(0, 0, 1920, 1080);
const QRect right(1920, 0, 1280, 1024);
const QList<QRect> screens{left, right};
const QList<QRect> usable{QRect(0, 0, 1920, 1040), right};
// The farmer's box inside the 260 x 250 window.
const QRect farmer(45, 12, 166, 227);

TEST(PetPlacementTest, KeepsReachablePlacesAndPullsTheOthersOntoTheNearestScreen) {
    struct Case {
        const char* what;
        QPoint asked;
        QPoint placed;
    };
    // Most expected places are written as sums. For {4000, 500} the right screen ends at 1920 +
    // 1280 = 3200, so x is 3200 - 166 - 45 = 2989, which puts the farmer's last column on the
    // screen's last one.
    const Case cases[] = {
        {"on the left screen", {40, 60}, {40, 60}},
        {"on the right screen", {2500, 300}, {2500, 300}},
        {"two thirds of the farmer on screen", {-100, 100}, {-100, 100}},
        {"a farmer under the panel but on the screen", {100, 820}, {100, 820}},
        {"whole farmer left of every screen", {-240, 100}, {-45, 100}},
        {"right of the right screen", {4000, 500}, {3200 - 166 - 45, 500}},
        {"below the left screen, onto its usable area", {100, 2000}, {100, 1040 - 227 - 12}},
        {"above both, nearest the right one", {2000, -900}, {2000, -12}},
        {"far off, nearest corner of the right screen",
         {1'000'000, -1'000'000},
         {3200 - 166 - 45, -12}},
        {"split half and half between the screens", {1920 - 83 - 45, 100}, {1920 - 166 - 45, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint placed = petPlacement::withinReach(c.asked, farmer, screens, usable);
        EXPECT_EQ(placed, c.placed) << placed.x() << "," << placed.y();
        EXPECT_TRUE(petPlacement::mostlyOnAScreen(farmer.translated(placed), screens));
    }
}

TEST(PetPlacementTest, AFarmerLargerThanTheScreenShowsItsTopLeftAndNoScreensKeepThePlace) {
    const QList<QRect> tiny{QRect(0, 0, 100, 100)};
    EXPECT_EQ(petPlacement::withinReach({500, 500}, farmer, tiny, tiny), QPoint(-45, -12));
    EXPECT_EQ(petPlacement::withinReach({-5000, 7}, farmer, {}, {}), QPoint(-5000, 7));
}

TEST(PetPlacementTest, MostlyMeansMoreThanHalfOnOneScreen) {
    const QRect box(0, 0, 100, 100);
    EXPECT_TRUE(petPlacement::mostlyOnAScreen(box.translated(-49, 0), {left}));
    // A shift of -50 leaves 50 x 100 = 5000 of the 10000 pixels on the screen, and exactly half is
    // not enough; the -49 above leaves 5100.
    EXPECT_FALSE(petPlacement::mostlyOnAScreen(box.translated(-50, 0), {left}));
    // Half on each of two screens is mostly on neither.
    EXPECT_FALSE(petPlacement::mostlyOnAScreen(box.translated(1870, 0), screens));
    EXPECT_FALSE(petPlacement::mostlyOnAScreen(box, {}));
}

} // namespace
} // namespace furrowkin
