#pragma once

#include "model/FishingSample.h"
#include "platform/core/Surface.h"
#include "view/Cell.h"
#include "view/PetState.h"

#include <optional>

namespace furrowkin {

/// How the end of the fishing line is drawn.
enum class LineEnd {
    floatBobber, ///< the float in the pool: while waiting, and once the recast is back
    bareHook,    ///< the empty hook: while the fish falls and while the hook is cast back
    none,        ///< nothing: the hooked fish hangs there instead
};

/// Everything the fishing scene derives from one sample, in cells. With the rod lift t:
/// E = (28, 40 - [3t]), H = (34 - [3t], 39 - [6t]), T = (65 - [12t], 27 - [17t]), where
/// [ ] is the integer part (the values are never negative).
struct FishingPose {
    int rippleShift = 0; ///< [2e] mod 3: the ripples drift one cell every half second
    int bob = 0;         ///< [2e] mod 2: the float's ring bobs every half second
    Cell elbow;
    Cell hand;
    Cell rodTip;
    Cell hook; ///< the sample's hook, rounded with halves away from zero
    LineEnd lineEnd = LineEnd::floatBobber;
    std::optional<Cell> fish; ///< the cell of the fish sprite's column 4 in its top row

    static FishingPose of(const FishingSample& sample);
};

/// Draws the fishing scene for a sample (pond, ripples, bank, grass, chair, farmer, rod
/// and line, bucket, fish, splash) with antialiasing off, then the reward overlay of the
/// state.
void drawFishing(Surface& surface, const PetState& state);

} // namespace furrowkin
