#pragma once

#include "model/FishingSample.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace furrowkin {

/// Everything the draw pass reads from the pet view, taken once per pass.
struct PetState {
    std::string_view amount;           ///< the earnings label text
    bool fishing = false;              ///< selectedStyle == "fishing"
    std::int64_t frameIndex = 0;       ///< the hoe clock's frame, 0..7
    FishingSample fishingSample{0};    ///< the fishing scene at this moment
    std::optional<double> feedbackAge; ///< age of the running reward, if any
    double viewWidth = 260;            ///< width of the view in points
};

} // namespace furrowkin
