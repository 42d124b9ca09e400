#include "view/PetPainter.h"

#include "view/CoinOverlay.h"
#include "view/FarmScene.h"
#include "view/FishingScene.h"
#include "view/FrameRecord.h"

#include <array>

namespace furrowkin {
namespace {

constexpr FontSpec labelFont{18, FontSpec::Weight::semibold, true};

/// The dark copies that make the label's outline, one and a half points wide.
constexpr std::array<std::pair<double, double>, 8> outlineOffsets{{
    {-1.5, 0},
    {1.5, 0},
    {0, -1.5},
    {0, 1.5},
    {-1, -1},
    {1, -1},
    {-1, 1},
    {1, 1},
}};

/// The label's rectangle follows the view's width: (28, 12, width - 30, 28).
RectF labelRect(double viewWidth) {
    return {28, 12, viewWidth - 30, 28};
}

void drawLabel(Surface& surface, const PetState& state) {
    const RectF rect = labelRect(state.viewWidth);
    std::array<TextLayer, outlineOffsets.size() + 1> layers;
    for (std::size_t i = 0; i < outlineOffsets.size(); ++i) {
        const auto [dx, dy] = outlineOffsets[i];
        layers[i] = {{rect.x + dx, rect.y + dy, rect.width, rect.height}, textOutlineColor};
    }
    layers.back() = {rect, textFaceColor};
    surface.drawTextLayers(layers, state.amount, labelFont, TextAlign::center);
}

/// What every pass draws first: the label and the badge.
void paintHead(Surface& surface, const PetState& state) {
    // Cells are drawn without antialiasing and text with it; the pass starts from a
    // known state and switches before each kind of drawing.
    surface.setAntialiasing(false);
    surface.setAntialiasing(true);
    drawLabel(surface, state);
    drawCoin(surface, 45, 15);
}

} // namespace

void paintPet(Surface& surface, const PetState& state) {
    paintHead(surface, state);
    if (state.fishing) {
        drawFishing(surface, state);
        return;
    }
    drawFarm(surface, state.frameIndex);
    drawFeedback(surface, state);
}

void recordPet(FrameRecord& record, const PetState& state, const FrameRecord* previous) {
    paintHead(record, state);
    if (state.fishing) {
        drawFishing(record, state);
        return;
    }
    const std::int64_t pose = FarmPose::ofFrame(state.frameIndex).frame;
    if (!previous || !record.appendPart(*previous, pose)) {
        record.beginPart(pose);
        drawFarm(record, state.frameIndex);
        record.endPart();
    }
    drawFeedback(record, state);
}

} // namespace furrowkin
