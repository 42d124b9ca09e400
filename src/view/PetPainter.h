#pragma once

#include "platform/core/Surface.h"
#include "view/PetState.h"

namespace furrowkin {

/// The whole draw pass of the pet: label, badge, then the farm or the fishing scene
/// and the reward overlay, in stacking order, onto any surface.
void paintPet(Surface& surface, const PetState& state);

class FrameRecord;

/// The same pass recorded into `record`. The farm scene, which depends on the farmer's
/// pose alone, is recorded as the record's part for the pose, and taken from `previous`
/// instead of drawn again when that record holds the same pose.
void recordPet(FrameRecord& record, const PetState& state, const FrameRecord* previous);

} // namespace furrowkin
