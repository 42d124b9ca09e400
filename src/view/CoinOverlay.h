#pragma once

#include "platform/core/Surface.h"
#include "view/PetState.h"

#include <optional>

namespace furrowkin {

/// Rim, gold face and shine of the coin, all with the given opacity. They carry the
/// opacity, so they are made per drawing and never go through the colour cache.
struct CoinColors {
    Rgba rim, face, shine;
    static constexpr CoinColors withAlpha(double alpha) {
        return {{0.55, 0.29, 0.08, alpha}, {1.0, 0.73, 0.13, alpha}, {1.0, 0.95, 0.64, alpha}};
    }
};

/// Draws the coin sprite with its top-left corner at (x, y) in points, each coin pixel a
/// `scale` x `scale` square, with antialiasing off. The coin is not on the cell grid:
/// fractional positions and scales are drawn as given.
void drawCoin(Surface& surface, double x, double y, double scale = 2, double alpha = 1);

/// Where the reward overlay of a scene goes at an age, in view points.
struct FeedbackPlacement {
    double coinX = 0;
    double coinY = 0;
    double alpha = 1;
    RectF textRect; ///< the "+1" rectangle, before the outline offsets
};

/// The overlay of a reward `age` seconds old (0 to 0.6): the coin rises from its base by
/// the scene's rise over 0.6 s; it is opaque until 65 % of the way and then fades
/// linearly to nothing.
FeedbackPlacement feedbackPlacement(bool fishing, double age);

/// Draws the rising coin and the outlined "+1" for the state's feedback age, or nothing
/// when no reward is running.
void drawFeedback(Surface& surface, const PetState& state);

inline constexpr Rgba textOutlineColor{0.23, 0.14, 0.07, 1};
inline constexpr Rgba textFaceColor{1.0, 0.92, 0.73, 1};

} // namespace furrowkin
