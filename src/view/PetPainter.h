#pragma once

#include "platform/Surface.h"
#include "view/PetState.h"

namespace furrowkin {

/// The whole draw pass of the pet: label, badge, then the farm or the fishing scene
/// and the reward overlay, in stacking order, onto any surface.
void paintPet(Surface& surface, const PetState& state);

} // namespace furrowkin
