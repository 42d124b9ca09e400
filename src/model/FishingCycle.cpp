#include "model/FishingCycle.h"

#include <algorithm>

namespace furrowkin {

FishingSample FishingCycle::sample(Instant at) const {
    // std::max also maps a difference that is not a number to 0.
    return FishingSample(std::max(0.0, at - enteredAt));
}

} // namespace furrowkin
