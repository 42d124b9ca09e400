#include "view/PetPainter.h"

namespace furrowkin {

void paintPet(Surface&, const PetState&) {}

} // namespace furrowkin
