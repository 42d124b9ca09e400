// The whole draw pass: its order, the outlined label, the picture it paints, and the
// pre-rendered label matching the label drawn copy by copy.
#include "platform/qt/Fonts.h"
#include "platform/qt/TextLayerCache.h"
#include "RenderSupport.h"
#include "view/PetPainter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace furrowkin::test {
namespace {

using Kind = RecordingSurface::Call::Kind;

TEST(DrawPassTest, LabelIsEightOutlineCopiesThenTheFace) {
    struct Case {
        double viewWidth;
        double labelWidth;
    };
    for (const Case& c : {Case{260, 230}, Case{300, 270}, Case{100, 70}}) {
        PetState state = farmState(0);
        state.viewWidth = c.viewWidth;
        RecordingSurface surface(c.viewWidth, 250);
        paintPet(surface, state);
        const auto& calls = surface.calls();
        ASSERT_GE(calls.size(), 11u);
        EXPECT_EQ(calls[0].kind, Kind::antialiasing);
        EXPECT_FALSE(calls[0].antialiasing);
        EXPECT_EQ(calls[1].kind, Kind::antialiasing);
        EXPECT_TRUE(calls[1].antialiasing);
        const std::array<std::pair<double, double>, 9> offsets{
            {{-1.5, 0}, {1.5, 0}, {0, -1.5}, {0, 1.5}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, 0}}};
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const auto& call = calls[2 + i];
            ASSERT_EQ(call.kind, Kind::text) << i;
            EXPECT_EQ(call.rect,
                      (RectF{28 + offsets[i].first, 12 + offsets[i].second, c.labelWidth, 28}))
                << "copy " << i << " in a view " << c.viewWidth << " wide";
            EXPECT_EQ(call.text, "已赚 123.45 rmb");
            EXPECT_EQ(call.font, (FontSpec{18, FontSpec::Weight::semibold, true}));
            EXPECT_EQ(call.align, TextAlign::center);
            EXPECT_EQ(call.color, i < 8 ? (Rgba{0.23, 0.14, 0.07, 1}) : (Rgba{1.0, 0.92, 0.73, 1}));
        }
        // The badge follows: antialiasing off, the coin's top run from (45 + 6, 15).
        EXPECT_EQ(calls[11].kind, Kind::antialiasing);
        EXPECT_FALSE(calls[11].antialiasing);
        EXPECT_EQ(calls[12].rect, (RectF{51, 15, 8, 2})); // the top row of the rim
    }
}

TEST(DrawPassTest, EachSceneDrawsOnlyItsOwnParts) {
    struct Case {
        const char* name;
        PetState state;
        bool soil, pond, plusOne;
    };
    const Case cases[] = {
        {"farm", farmState(2), true, false, false},
        {"farm with reward", farmState(5, 0.2), true, false, true},
        {"fishing", fishingState(10), false, true, false},
        {"fishing with reward", fishingState(20.7), false, true, true},
    };
    for (const Case& c : cases) {
        RecordingSurface surface;
        paintPet(surface, c.state);
        EXPECT_EQ(!fillsOf(surface, 0x67402B).empty(), c.soil) << c.name;
        EXPECT_EQ(!fillsOf(surface, 0x244E54).empty(), c.pond) << c.name;
        const auto texts = textCalls(surface);
        EXPECT_EQ(texts.size(), c.plusOne ? 19u : 9u) << c.name;
        // The "+1" is the last thing drawn.
        if (c.plusOne) {
            EXPECT_EQ(surface.calls().back().text, "+1") << c.name;
        }
    }
}

TEST(DrawPassTest, StackingOrderOfTheFarmScene) {
    // The first fill of each part, in the order the parts must be stacked.
    RecordingSurface surface;
    paintPet(surface, farmState(4));
    const std::vector<std::uint32_t> parts{0x67402B, 0xB27847, 0x315435, 0x49362F, 0x5A3C26,
                                           0x744331, 0xCF9363, 0x79541C, 0x41291F};
    std::vector<std::size_t> firstIndex;
    for (std::uint32_t value : parts) {
        const auto& calls = surface.calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].kind == Kind::fill && calls[i].color.a == 1 &&
                valueOf(calls[i].color) == value) {
                firstIndex.push_back(i);
                break;
            }
        }
    }
    ASSERT_EQ(firstIndex.size(), parts.size());
    EXPECT_TRUE(std::is_sorted(firstIndex.begin(), firstIndex.end()));
}

// Letters for the colours of a picture test.
const std::map<std::uint32_t, char> farmLegend{
    {0x67402B, 's'}, // soil
    {0x925737, 't'}, // top of the ridge
    {0x432B25, 'd'}, // dark bottom edge
    {0xB27847, 'C'}, // light clod
    {0x4E3027, 'c'}, // dark clod
    {0x315435, 'G'}, // grass tuft
    {0x416431, 'g'}, // grass base
    {0x5C873B, 'l'}, // grass blade, left
    {0x78AA48, 'L'}, // grass blade, right
    {0xB6D66D, 'T'}, // grass tip
    {0x93BC55, 'b'}, // grass bud
    {0x79541C, 'B'}, // blade
    {0xE6B62F, 'Y'}, // blade face
    {0xFFE88C, 'y'}, // blade light edge
    {0xFFDC59, 'j'}, // where blade meets handle
    {0x41291F, 'D'}, // dirt, dark
    {0xA2683E, 'E'}, // dirt clump
    {0xC38A51, 'e'}, // dirt light
    {0x73432A, 'f'}, // dirt small
    {0x5A3C26, 'H'}, // handle
    {0xBD8846, 'h'}, // handle light
};

TEST(DrawPassTest, StrikeFrameReadsLikeThePicture) {
    // Frame 4, cells x 52 to 67 and rows 49 to 62: the handle (H, h) comes down from the
    // top left to the hoe head at (63, 52), where the dirt clump (E) drawn later hides all
    // but the right column of its joint (j); the blade (B, its face Y and edge y) runs
    // down-left into the ridge; dirt (D, e, f) around it; a tuft of grass at the left,
    // another at the right; soil (s), clods (C, c) and the dark edge (d) below.
    const QImage image = renderPet(farmState(4));
    const std::vector<std::string> expected{
        "     HhhH       ", // row 49
        "      HHhH      ", // row 50
        "        HhhyYY  ", // row 51
        "  T      EEEjYB ", // row 52
        "  L  eee EEEjYB ", // row 53
        "ttLDDDDDDEEEYBB ", // row 54
        "GLGDDDDDDDYffBB ", // row 55
        "GLGsssssyYYffBL ", // row 56
        "gggCsscyYYYYBBL ", // row 57
        "sssssssyYYYBBLG ", // row 58
        "sccsscyYYYBBBLG ", // row 59
        "ssssssYYYYBBggg ", // row 60
        "ddddddYYYBB     ", // row 61
        "      BBBBB     ", // row 62
    };
    EXPECT_EQ(cellPicture(image, 52, 49, 16, 14, farmLegend), expected);
}

TEST(DrawPassTest, PreRenderedLabelMatchesCopyByCopy) {
    struct Case {
        const char* name;
        PetState state;
        int width;
    };
    PetState narrow = farmState(1);
    narrow.viewWidth = 180;
    PetState wide = fishingState(3);
    wide.amount = "已赚 123456789012345678901234.00 rmb"; // wider than its rectangle
    const Case cases[] = {
        {"farm strike with reward", farmState(4, 0.06), 260},
        {"fishing reward", fishingState(20.9), 260},
        {"narrow view", narrow, 180},
        {"overflowing label", wide, 260},
    };
    for (const Case& c : cases) {
        TextLayerCache::instance().clear();
        const QImage direct = renderPet(c.state, false, c.width);
        const QImage cached = renderPet(c.state, true, c.width);
        EXPECT_EQ(TextLayerCache::instance().size(), 1u) << c.name;
        const QImage again = renderPet(c.state, true, c.width); // from the cache
        EXPECT_TRUE(cached == direct) << c.name;
        EXPECT_TRUE(again == direct) << c.name;
        // The label actually drew something: the face colour near the middle.
        EXPECT_NE(direct.copy(28, 12, c.width - 30, 28), QImage(c.width - 30, 28, direct.format()))
            << c.name;
    }
}

TEST(DrawPassTest, CollectedFillsMatchFillingOneByOne) {
    std::vector<std::pair<std::string, PetState>> cases;
    for (int frame = 0; frame < 8; ++frame) {
        cases.emplace_back("farm frame " + std::to_string(frame), farmState(frame));
        cases.emplace_back("farm frame " + std::to_string(frame) + " with reward",
                           farmState(frame, 0.075 * frame));
    }
    for (double e : {10.0, 20.09, 20.28, 20.5, 20.7, 20.9, 21.1})
        cases.emplace_back("fishing at " + std::to_string(e), fishingState(e));
    for (const auto& [name, state] : cases) {
        const QImage stepByStep = renderPet(state, false, 260, 250, false);
        EXPECT_TRUE(renderPet(state, true, 260, 250, true) == stepByStep) << name;
        EXPECT_TRUE(renderPet(state, false, 260, 250, true) == stepByStep) << name;
    }
    // A view narrower than the scene: cells beyond its edge are drawn all the same.
    PetState narrow = farmState(4, 0.1);
    narrow.viewWidth = 150;
    EXPECT_TRUE(renderPet(narrow, true, 150, 250, true) ==
                renderPet(narrow, false, 150, 250, false));
}

TEST(FontsTest, LabelFontIsChineseWithEqualDigits) {
    for (const auto weight :
         {FontSpec::Weight::regular, FontSpec::Weight::semibold, FontSpec::Weight::bold}) {
        const QFont& font = uiFont(FontSpec{18, weight, true});
        EXPECT_EQ(font.pixelSize(), 18);
        EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese)
                        .contains(QFontInfo(font).family()))
            << QFontInfo(font).family().toStdString();
        const QFontMetricsF metrics(font);
        EXPECT_TRUE(metrics.inFontUcs4(U'赚'));
        const double zero = metrics.horizontalAdvance(QStringLiteral("0"));
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QString(QChar(digit))), zero) << digit;
    }
    EXPECT_EQ(uiFont(FontSpec{18, FontSpec::Weight::bold, true}).weight(), QFont::Bold);
    EXPECT_EQ(uiFont(FontSpec{18, FontSpec::Weight::semibold, true}).weight(), QFont::DemiBold);
    EXPECT_EQ(&uiFont(FontSpec{13, FontSpec::Weight::regular, true}),
              &uiFont(FontSpec{13, FontSpec::Weight::regular, true}));
}

} // namespace
} // namespace furrowkin::test
