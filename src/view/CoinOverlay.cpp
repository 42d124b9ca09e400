#include "view/CoinOverlay.h"

#include "view/Sprites.h"

#include <algorithm>
#include <array>

namespace furrowkin {
namespace {

struct CoinCell {
    int column;
    int row;
    char letter;
};

constexpr int coinCellCount() {
    int count = 0;
    for (std::string_view row : sprites::coin)
        for (char c : row)
            count += (c == 'o' || c == 'g' || c == 'h') ? 1 : 0;
    return count;
}

/// The painted cells of the coin in drawing order, worked out at compile time.
constexpr auto coinCells = [] {
    std::array<CoinCell, coinCellCount()> cells{};
    std::size_t next = 0;
    for (std::size_t r = 0; r < sprites::coin.size(); ++r) {
        const std::string_view row = sprites::coin[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (row[c] == 'o' || row[c] == 'g' || row[c] == 'h')
                cells[next++] = {int(c), int(r), row[c]};
        }
    }
    return cells;
}();

struct SceneLayout {
    double coinX, baseY, rise, textX;
};
constexpr SceneLayout farmLayout{176, 172, 120, 201};
constexpr SceneLayout fishingLayout{132, 192, 55, 157};

constexpr double feedbackDuration = 0.6;
constexpr FontSpec plusOneFont{18, FontSpec::Weight::bold, true};

} // namespace

void drawCoin(Surface& surface, double x, double y, double scale, double alpha) {
    const CoinColors colors = CoinColors::withAlpha(alpha);
    surface.setAntialiasing(false);
    for (const CoinCell& cell : coinCells) {
        const Rgba& color = cell.letter == 'o'   ? colors.rim
                            : cell.letter == 'g' ? colors.face
                                                 : colors.shine;
        surface.fillRect({x + cell.column * scale, y + cell.row * scale, scale, scale}, color);
    }
}

FeedbackPlacement feedbackPlacement(bool fishing, double age) {
    const SceneLayout& layout = fishing ? fishingLayout : farmLayout;
    const double progress = age / feedbackDuration;
    FeedbackPlacement placement;
    // Ages from the clocks lie in [0, 0.6); an older one would give a negative opacity.
    placement.alpha = std::clamp((1.0 - progress) / 0.35, 0.0, 1.0);
    placement.coinX = layout.coinX;
    placement.coinY = layout.baseY - progress * layout.rise;
    placement.textRect = {layout.textX, placement.coinY - 2, 49, 28};
    return placement;
}

void drawFeedback(Surface& surface, const PetState& state) {
    if (!state.feedbackAge)
        return;
    const FeedbackPlacement placement = feedbackPlacement(state.fishing, *state.feedbackAge);
    drawCoin(surface, placement.coinX, placement.coinY, 2, placement.alpha);

    Rgba outline = textOutlineColor;
    outline.a = placement.alpha;
    Rgba face = textFaceColor;
    face.a = placement.alpha;
    surface.setAntialiasing(true);
    const RectF& rect = placement.textRect;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            surface.drawText({rect.x + dx, rect.y + dy, rect.width, rect.height}, "+1", plusOneFont,
                             outline, TextAlign::left);
        }
    }
    surface.drawText(rect, "+1", plusOneFont, face, TextAlign::left);
}

} // namespace furrowkin
