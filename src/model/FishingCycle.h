#pragma once

#include "model/FishingSample.h"
#include "platform/core/Instant.h"

namespace furrowkin {

/// The clock of the fishing scene: remembers the entry instant (wall clock).
struct FishingCycle {
    Instant enteredAt = 0;

    explicit FishingCycle(Instant entry = 0) : enteredAt(entry) {}
    void reset(Instant at) { enteredAt = at; }
    /// Elapsed time is never negative: an instant before the entry samples as 0.
    FishingSample sample(Instant at) const;
};

} // namespace furrowkin
