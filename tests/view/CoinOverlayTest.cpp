// The coin and the reward overlay: placement and fade by age, the coin's pixels, the
// outlined "+1".
#include "platform/qt/QPainterSurface.h"
#include "RenderSupport.h"
#include "view/CoinOverlay.h"
#include "view/Sprites.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace furrowkin::test {
namespace {

// The coin position is the top left corner of its 10 by 10 pixel grid in points, blank corners
// included, which is why the test subtracts the offset of the first painted pixel.
struct PlacementCase {
    const char* name;
    bool fishing;
    double age;
    double coinX, coinY, alpha;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.name;
}

class FeedbackTest : public ::testing::TestWithParam<PlacementCase> {};

// Draws one reward at a given age and checks the recorded calls by kind: first the coin's fills,
// then the texts, then the order of the antialiasing switches.
TEST_P(FeedbackTest, CoinAndPlusOneRiseAndFade) {
    const PlacementCase& c = GetParam();
    PetState state = c.fishing ? fishingState(5) : farmState(0);
    state.feedbackAge = c.age;
    RecordingSurface surface;
    drawFeedback(surface, state);

    std::vector<RecordingSurface::Call> coin;
    for (const auto& call : surface.calls())
        if (call.kind == RecordingSurface::Call::Kind::fill)
            coin.push_back(call);
    // Stops the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(coin.empty());
    // The coin's first painted pixel is column 3 of its top row.
    EXPECT_NEAR(coin.front().rect.x - 3 * 2, c.coinX, 1e-9);
    EXPECT_NEAR(coin.front().rect.y, c.coinY, 1e-9);
    // At two points per coin pixel a fill is one row high, so its height is 2. Widths are not
    // checked because they vary with the length of a run.
    for (const auto& call : coin) {
        EXPECT_NEAR(call.color.a, c.alpha, 1e-3);
        EXPECT_EQ(call.rect.height, 2.0);
    }

    const auto texts = textCalls(surface);
    // Nine outline copies, one for each offset from -1 to 1 in both directions, and then the face.
    // An assertion, since the loops index the first nine entries.
    ASSERT_EQ(texts.size(), 10u);
    // The coin is 20 points wide, which leaves a gap of 5 before the text.
    const double textX = c.coinX + 25;
    std::size_t i = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy, ++i) {
            EXPECT_NEAR(texts[i].rect.x, textX + dx, 1e-9) << i;
            EXPECT_NEAR(texts[i].rect.y, c.coinY - 2 + dy, 1e-9) << i;
            EXPECT_EQ(texts[i].color.r, textOutlineColor.r) << i;
        }
    }
    // The face has to come last, or the outline copies would cover it.
    const auto& face = texts.back();
    EXPECT_NEAR(face.rect.x, textX, 1e-9);
    EXPECT_NEAR(face.rect.y, c.coinY - 2, 1e-9);
    EXPECT_EQ(face.rect.width, 49.0);
    EXPECT_EQ(face.rect.height, 28.0);
    EXPECT_EQ(face.color.g, textFaceColor.g);
    for (const auto& text : texts) {
        EXPECT_EQ(text.text, "+1");
        EXPECT_EQ(text.font, (FontSpec{18, FontSpec::Weight::bold, true}));
        EXPECT_EQ(text.align, TextAlign::left);
        EXPECT_NEAR(text.color.a, c.alpha, 1e-3);
    }
    // Cells without antialiasing, then text with it.
    std::vector<bool> switches;
    for (const auto& call : surface.calls())
        if (call.kind == RecordingSurface::Call::Kind::antialiasing)
            switches.push_back(call.antialiasing);
    EXPECT_EQ(switches, (std::vector<bool>{false, true}));
}

// With p = age / 0.6, the farm coin is at y = 172 - 120p and the fishing coin at y = 192 - 55p.
// Opacity is (1 - p) / 0.35, held at 1 until p passes 0.65. At age 0.45, p is 0.75: the farm coin
// is at 172 - 90 = 82, the fishing coin at 192 - 41.25 = 150.75, and both have opacity 0.25 /
// 0.35.
INSTANTIATE_TEST_SUITE_P(
    Ages, FeedbackTest,
    ::testing::Values(PlacementCase{"farmStart", false, 0, 176, 172, 1},
                      PlacementCase{"farmPreview", false, 0.06, 176, 160, 1},
                      PlacementCase{"farmHalfway", false, 0.3, 176, 112, 1},
                      PlacementCase{"farmFading", false, 0.45, 176, 82, 0.25 / 0.35},
                      PlacementCase{"farmAlmostGone", false, 0.594, 176, 53.2, 0.006 / 0.6 / 0.35},
                      PlacementCase{"fishingHalfway", true, 0.3, 132, 164.5, 1},
                      PlacementCase{"fishingFading", true, 0.45, 132, 150.75, 0.25 / 0.35}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Neither state carries a reward age. Even an antialiasing switch would count as a call here, so
// the function has to return before it touches the surface.
TEST(FeedbackTest, NothingWithoutAReward) {
    RecordingSurface surface;
    drawFeedback(surface, farmState(4));
    drawFeedback(surface, fishingState(10));
    EXPECT_TRUE(surface.calls().empty());
}

// At age 0.9 the fade formula gives (1 - 1.5) / 0.35, about -1.43, so the result has to be held at
// zero.
TEST(FeedbackTest, AnAgePastTheEndGivesNoNegativeOpacity) {
    EXPECT_EQ(feedbackPlacement(false, 0.6).alpha, 0.0);
    EXPECT_EQ(feedbackPlacement(false, 0.9).alpha, 0.0);
}

/// Reads an image pixel by pixel as coin letters: the nearest of rim, face and shine.
std::vector<std::string> coinPicture(const QImage& image) {
    const CoinColors colors = CoinColors::withAlpha(1);
    const std::array<std::pair<char, Rgba>, 3> letters{
        {{'o', colors.rim}, {'g', colors.face}, {'h', colors.shine}}};
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Blank coin pixels are spaces in the sprite rows, so a transparent pixel maps to a
            // space and the result can be compared with those rows directly.
            if (pixel.alpha() == 0) {
                row += ' ';
                continue;
            }
            char best = '?';
            double bestDistance = 1e9;
            for (const auto& [letter, color] : letters) {
                // The distance is the sum of the differences in red, green and blue; alpha plays
                // no part.
                const double d = std::abs(pixel.redF() - color.r) +
                                 std::abs(pixel.greenF() - color.g) +
                                 std::abs(pixel.blueF() - color.b);
                if (d < bestDistance)
                    best = letter, bestDistance = d;
            }
            // The limit of 0.02 is about five steps of 1/255 over the three channels together.
            // Rounding to 8 bits stays within it, while a blended or foreign colour shows up as
            // '?'.
            row += bestDistance < 0.02 ? best : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(CoinTest, UnitCoinFillsItsLettersOnePointEach) {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read. The surface is declared after
        // the painter it uses and is therefore destroyed first.
        QPainter painter(&image);
        QPainterSurface surface(painter, 10, 10);
        drawCoin(surface, 0, 0, 1, 1);
    }
    const std::vector<std::string> expected(sprites::coin.begin(), sprites::coin.end());
    EXPECT_EQ(coinPicture(image), expected);
}

TEST(CoinTest, BadgeAtTwoPointsPerPixel) {
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QPainterSurface surface(painter, 30, 30);
        drawCoin(surface, 5, 3);
    }
    // scaled() uses nearest-pixel sampling by default, so it picks whole pixels and mixes no
    // colours that coinPicture would reject.
    const QImage badge = image.copy(5, 3, 20, 20).scaled(10, 10); // every second pixel
    const std::vector<std::string> expected(sprites::coin.begin(), sprites::coin.end());
    EXPECT_EQ(coinPicture(badge), expected);
    // The coin covers x 5 to 24, so 4 and 25 are the first columns outside it. Row 3 of the coin
    // lies at y 3 + 3 * 2 = 9 and fills y 9 and 10.
    EXPECT_EQ(image.pixelColor(4, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(25, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(5, 9).alpha(), 255);  // rim, left column, row 3
    EXPECT_EQ(image.pixelColor(24, 9).alpha(), 255); // rim, right column
}

TEST(CoinTest, RunsPaintWhatPixelByPixelPaints) {
    // The coin is filled a run at a time; over a translucent backdrop, at fractional
    // places, scales and opacities, that must give the pixels of one fill per pixel.
    struct Case {
        double x, y, scale, alpha;
    };
    const CoinColors colors = CoinColors::withAlpha(1);
    for (const Case& c : {Case{45, 15, 2, 1}, Case{176, 160, 2, 1}, Case{132, 164.5, 2, 0.5},
                          Case{176, 53.2, 2, 0.0286}, Case{0.3, 0.7, 1.5, 0.8},
                          Case{10.25, 3.75, 2.5, 1}, Case{7.5, 2.5, 1, 0.714}}) {
        auto draw = [&](bool byPixel) {
            QImage image(260, 250, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QPainterSurface surface(painter, 260, 250);
            // With antialiasing, two squares meeting at a fractional edge would each blend into
            // the shared pixel, while a run fills it once. Without it the two ways of painting can
            // be compared exactly.
            surface.setAntialiasing(false);
            // The translucent backdrop makes double painting visible: where the coin is
            // translucent too, a pixel filled twice ends up different from one filled once.
            surface.fillRect({0, 0, 260, 250}, {0.2, 0.5, 0.4, 0.5});
            if (!byPixel) {
                drawCoin(surface, c.x, c.y, c.scale, c.alpha);
                return image;
            }
            for (std::size_t r = 0; r < sprites::coin.size(); ++r) {
                for (std::size_t col = 0; col < sprites::coin[r].size(); ++col) {
                    const char letter = sprites::coin[r][col];
                    if (letter == ' ')
                        continue;
                    Rgba color = letter == 'o'   ? colors.rim
                                 : letter == 'g' ? colors.face
                                                 : colors.shine;
                    // The colours were made with opacity 1, so the case's own opacity is put in
                    // here.
                    color.a = c.alpha;
                    surface.fillRect(
                        {c.x + double(col) * c.scale, c.y + double(r) * c.scale, c.scale, c.scale},
                        color);
                }
            }
            return image;
        };
        EXPECT_TRUE(draw(false) == draw(true)) << c.x << ", " << c.y << " scale " << c.scale;
    }
}

} // namespace
} // namespace furrowkin::test
