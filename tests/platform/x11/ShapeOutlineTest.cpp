// The outline's runs without an X server: a kept step's runs spliced into the outline
// of the picture before must give the runs a reading of the picture after would give,
// or the bounding shape drifts from the pixels shown.
#include "platform/x11/X11ShapeOutline.h"

#include <QImage>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace furrowkin::x11 {
namespace {

/// One row per string: '#' a drawn pixel, anything else a transparent one.
QImage frameOf(const std::vector<std::string>& rows) {
    QImage image(int(rows.front().size()), int(rows.size()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rows[std::size_t(y)][std::size_t(x)] == '#')
                image.setPixel(x, y, qRgba(10, 20, 30, 255));
    return image;
}

ShapeOutline read(const QImage& frame, bool& joined) {
    ShapeOutline outline;
    outline.reset(frame.height());
    for (int y = 0; y < frame.height(); ++y)
        outline.readRow(frame, y, joined);
    return outline;
}

std::vector<ShapeRun> runsOf(const ShapeOutline& outline, int y) {
    return {outline.row(y), outline.row(y) + outline.count[std::size_t(y)]};
}

struct SpliceCase {
    const char* name;
    std::vector<std::string> before, after;
    QRect part; ///< where the two pictures differ
};

TEST(ShapeOutlineTest, SplicedStepsGiveTheRunsOfTheirPicture) {
    const SpliceCase cases[] = {
        {"runs inside the part",
         {"................", "..##............"},
         {"....###.........", "................"},
         QRect(2, 0, 8, 2)},
        {"a run growing to the part's left edge",
         {"###............."},
         {"#####..........."},
         QRect(3, 0, 4, 1)},
        {"a run joined across both edges",
         {"###...####......"},
         {"##########......"},
         QRect(3, 0, 3, 1)},
        {"a run cut at the part's left edge",
         {"....########...."},
         {"....####........"},
         QRect(8, 0, 4, 1)},
        {"the part cleared", {"..############.."}, {"..##........##.."}, QRect(4, 0, 8, 1)},
        {"outside runs left as they were",
         {"#.#.#.#.#.#.#.#."},
         {"#.#.###.#.#.#.#."},
         QRect(5, 0, 1, 1)},
        {"the whole row", {"#..#..#..#..#..#"}, {".##.##.##.##.##."}, QRect(0, 0, 16, 1)},
    };
    for (const SpliceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = frameOf(c.before);
        const QImage after = frameOf(c.after);
        bool joined = false;
        ShapeOutline outline = read(before, joined);
        const ShapeOutline expected = read(after, joined);
        ASSERT_FALSE(joined);
        const QRect parts[] = {c.part};
        const ShapePartsOutline kept = expected.partsOutline(parts, after.width());
        EXPECT_TRUE(kept.complete);

        const ShapeRun* runs = kept.runs.data();
        const std::uint8_t* counts = kept.counts.data();
        bool anyChanged = false;
        for (int y = c.part.top(); y <= c.part.bottom(); ++y) {
            const int count = *counts++;
            anyChanged |= outline.spliceRow(y, c.part.left(), c.part.right(), runs, count, joined);
            runs += count;
        }
        EXPECT_FALSE(joined);
        EXPECT_TRUE(anyChanged);
        for (int y = 0; y < after.height(); ++y)
            EXPECT_EQ(runsOf(outline, y), runsOf(expected, y)) << "row " << y;
        // Splicing the same step again changes nothing: no shape would be sent.
        runs = kept.runs.data();
        counts = kept.counts.data();
        for (int y = c.part.top(); y <= c.part.bottom(); ++y) {
            const int count = *counts++;
            EXPECT_FALSE(outline.spliceRow(y, c.part.left(), c.part.right(), runs, count, joined));
            runs += count;
        }
    }
}

TEST(ShapeOutlineTest, RowsWithMoreRunsThanKeptJoinTheirLastOnesAndAreNotKept) {
    // Every other pixel drawn: twice the runs a row keeps.
    std::string row;
    for (int i = 0; i < ShapeOutline::runsPerRow * 2; ++i)
        row += "#.";
    const QImage frame = frameOf({row});
    bool joined = false;
    const ShapeOutline outline = read(frame, joined);
    EXPECT_TRUE(joined);
    ASSERT_EQ(outline.count[0], ShapeOutline::runsPerRow);
    // The last run reaches over all the drawn pixels beyond the room: more drawn, never
    // fewer.
    const ShapeRun last = outline.row(0)[ShapeOutline::runsPerRow - 1];
    EXPECT_EQ(last.x, 2 * (ShapeOutline::runsPerRow - 1));
    EXPECT_EQ(last.x + last.width, int(row.size()) - 1);
    // A kept step taken from such a row would carry the extra pixels on.
    const QRect parts[] = {frame.rect()};
    EXPECT_FALSE(outline.partsOutline(parts, frame.width()).complete);
}

TEST(ShapeOutlineTest, UnitingRowsCoversBoth) {
    bool joined = false;
    ShapeOutline a = read(frameOf({"##....##....##.."}), joined);
    const ShapeOutline b = read(frameOf({".####.....#....#"}), joined);
    EXPECT_TRUE(a.uniteRow(b, 0));
    EXPECT_EQ(runsOf(a, 0), runsOf(read(frameOf({"#####.##..#.##.#"}), joined), 0));
    EXPECT_TRUE(a.coversRow(b, 0));
    EXPECT_FALSE(a.uniteRow(b, 0));
}

} // namespace
} // namespace furrowkin::x11
