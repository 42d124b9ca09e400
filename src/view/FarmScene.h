#pragma once

#include "platform/core/Surface.h"
#include "view/Cell.h"

#include <cstdint>

namespace furrowkin {

/// The farmer's pose in one frame of the hoe swing, all in cells. The handle runs from
/// its butt through the grip to the hoe head and sticks out behind the hands by half the
/// grip-to-head distance; the blade stands at right angles to the handle. The divisions
/// truncate toward zero, as C++ integer division does: (-17) / 2 is -8.
struct FarmPose {
    std::int64_t frame = 0; ///< the frame, 0-7
    int lean = 0;           ///< upper body shifted right
    int bob = 0;            ///< upper body sunk
    Cell head;              ///< hoe head H, where the handle meets the blade
    Cell grip;              ///< grip G, where the hands hold the handle
    Cell butt;              ///< B = G - (H - G) / 2
    Cell shoulder;          ///< S = (35 + lean, 35 + bob)
    Cell elbow;             ///< E = ((S + G) / 2) shifted by (-1, +3)
    Cell secondArmFrom;     ///< (32 + lean, 37 + bob)
    Cell secondArmTo;       ///< (G.x - 3, G.y + 2)
    Cell bladeTip;          ///< T = H + 8 (-D.y, D.x) / L, D = H - B, L = max(1, |D|max)

    /// The pose of a frame; frames outside 0-7 are taken modulo 8.
    static FarmPose ofFrame(std::int64_t frame);
};

/// Draws the farm scene (soil, clods, grass, standing farmer, handle, arms, blade,
/// thrown-up dirt) for a frame of the hoe clock, with antialiasing off. The reward
/// overlay is drawn by the caller.
void drawFarm(Surface& surface, std::int64_t frameIndex);

} // namespace furrowkin
