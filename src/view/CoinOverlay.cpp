#include "view/CoinOverlay.h"

#include "view/Sprites.h"

#include <algorithm>
#include <array>

namespace furrowkin {
namespace {

/// A horizontal run of coin pixels of one letter.
struct CoinRun {
    int column;
    int row;
    int length;
    char letter;
};

constexpr bool isCoinLetter(char c) {
    return c == 'o' || c == 'g' || c == 'h';
}

constexpr int coinRunCount() {
    int count = 0;
    for (std::string_view row : sprites::coin)
        for (std::size_t c = 0; c < row.size(); ++c)
            count += isCoinLetter(row[c]) && (c == 0 || row[c - 1] != row[c]) ? 1 : 0;
    return count;
}

/// The coin's runs in drawing order (rows from the top, each from the left), worked out
/// at compile time.
constexpr auto coinRuns = [] {
    std::array<CoinRun, coinRunCount()> runs{};
    std::size_t next = 0;
    for (std::size_t r = 0; r < sprites::coin.size(); ++r) {
        const std::string_view row = sprites::coin[r];
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!isCoinLetter(row[c]))
                continue;
            if (c > 0 && row[c - 1] == row[c])
                ++runs[next - 1].length;
            else
                runs[next++] = {int(c), int(r), 1, row[c]};
        }
    }
    return runs;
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
    // One fill per run: the fills of neighbouring pixels would share their edges, so a
    // run's fill covers exactly the pixels they would, even with an opacity below 1. The
    // run ends where its last pixel ends.
    for (const CoinRun& run : coinRuns) {
        const Rgba& color = run.letter == 'o'   ? colors.rim
                            : run.letter == 'g' ? colors.face
                                                : colors.shine;
        const double left = x + run.column * scale;
        const double right = (x + (run.column + run.length - 1) * scale) + scale;
        surface.fillRect({left, y + run.row * scale, right - left, scale}, color);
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
