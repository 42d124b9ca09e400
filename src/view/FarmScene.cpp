/*
 * Paints one frame of the hoe swing from boxes, lines and a sprite on a cell canvas. The frame
 * number picks a table row, the remaining joints are computed from that row, and the drawing code
 * reads only the finished pose. Painting runs back to front, so moving a call changes what covers
 * what. Nothing is kept between calls apart from constant tables.
 */
#include "view/FarmScene.h"

#include "view/CellCanvas.h"
#include "view/Sprites.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace furrowkin {
namespace {

// Holds only what is chosen by hand per frame; the other joints follow from it in ofFrame, so
// editing a row moves arms, handle and blade together.
struct FrameEntry {
    int lean, bob;
    Cell head, grip;
};

// Frames 0-2 raise the hoe, 3 swings it forward, 4-5 strike the soil, 6-7 pull it back.
constexpr std::array<FrameEntry, 8> frames{{
    {0, 0, {53, 22}, {41, 32}},
    {0, 0, {47, 10}, {39, 27}},
    {0, 1, {56, 9}, {43, 27}},
    {1, 2, {66, 27}, {48, 34}},
    {2, 3, {63, 52}, {48, 42}},
    {2, 3, {61, 55}, {47, 44}},
    {1, 2, {56, 42}, {44, 39}},
    {0, 1, {53, 30}, {42, 35}},
}};

constexpr std::array<Cell, 8> grassAnchors{{
    {18, 55},
    {23, 54},
    {47, 55},
    {51, 57},
    {19, 59},
    {30, 60},
    {42, 60},
    {63, 60},
}};

void drawSoil(CellCanvas& canvas) {
    canvas.box(17, 56, 48, 5, 0x67402B);
    canvas.box(20, 54, 42, 2, 0x925737);
    canvas.box(22, 61, 40, 1, 0x432B25);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 10; ++c) {
            // Light clods fall on diagonals: columns 0, 3, 6, 9 in row 0, then 2, 5, 8 in row 1.
            const std::uint32_t color = (c + r) % 3 == 0 ? 0xB27847 : 0x4E3027;
            canvas.box(21 + 4 * c + r % 2, 55 + 2 * r, 2, 1, color);
        }
    }
}

void drawGrass(CellCanvas& canvas) {
    for (const Cell& a : grassAnchors) {
        canvas.box(a.x, a.y - 2, 4, 3, 0x315435);
        canvas.line(a.x, a.y, a.x - 1, a.y - 4, 0x5C873B);
        canvas.line(a.x + 2, a.y, a.x + 3, a.y - 5, 0x78AA48);
        canvas.pixel(a.x + 3, a.y - 5, 0xB6D66D);
        canvas.pixel(a.x, a.y - 3, 0x93BC55);
        // Drawn last to cover the roots of both blades.
        canvas.box(a.x, a.y, 4, 1, 0x416431);
    }
}

void drawDirt(CellCanvas& canvas, std::int64_t frame) {
    // Expects a frame already reduced to 0-7.
    if (frame == 4 || frame == 5) {
        canvas.box(55, 54, 7, 2, 0x41291F);
        canvas.box(61, 52, 3, 3, 0xA2683E);
        canvas.box(57, 53, 3, 1, 0xC38A51);
        canvas.box(63, 55, 2, 2, 0x73432A);
    } else if (frame == 6) {
        canvas.box(57, 54, 4, 1, 0xAC7241);
    }
}

} // namespace

FarmPose FarmPose::ofFrame(std::int64_t frame) {
    // The second modulo handles negative frames: -1 gives -1, then 7.
    const std::int64_t index = ((frame % 8) + 8) % 8;
    const FrameEntry& entry = frames[std::size_t(index)];
    FarmPose pose;
    pose.frame = index;
    pose.lean = entry.lean;
    pose.bob = entry.bob;
    pose.head = entry.head;
    pose.grip = entry.grip;
    const Cell& h = entry.head;
    const Cell& g = entry.grip;
    // Frame 0: H (53, 22) and G (41, 32) give B (35, 37).
    pose.butt = {g.x - (h.x - g.x) / 2, g.y - (h.y - g.y) / 2};
    pose.shoulder = {35 + entry.lean, 35 + entry.bob};
    pose.elbow = {(pose.shoulder.x + g.x) / 2 - 1, (pose.shoulder.y + g.y) / 2 + 3};
    pose.secondArmFrom = {32 + entry.lean, 37 + entry.bob};
    pose.secondArmTo = {g.x - 3, g.y + 2};
    const Cell d{h.x - pose.butt.x, h.y - pose.butt.y};
    // The longer axis stands in for the true length, avoiding a square root; the floor of 1
    // prevents division by zero if head and butt coincide.
    const int length = std::max(1, std::max(std::abs(d.x), std::abs(d.y)));
    // Frame 0: D (18, -15) and length 18 give the tip (59, 30).
    pose.bladeTip = {h.x - (8 * d.y) / length, h.y + (8 * d.x) / length};
    return pose;
}

void drawFarm(Surface& surface, std::int64_t frameIndex) {
    const FarmPose pose = FarmPose::ofFrame(frameIndex);
    CellCanvas canvas(surface);
    surface.setAntialiasing(false);
    drawSoil(canvas);
    drawGrass(canvas);

    // The head and upper body rock with the frame; the legs and boots stay planted.
    const Sprite& farmer = Sprite::standingFarmer();
    canvas.sprite(farmer, 20 + pose.lean, 17 + pose.bob, 0, sprites::standingPlantedRow);
    // Painted second, so the legs cover the rows the sunk upper body pushes into them.
    canvas.sprite(farmer, 20, 17, sprites::standingPlantedRow);

    const Cell& h = pose.head;
    const Cell& g = pose.grip;
    const Cell& b = pose.butt;
    canvas.line(b.x, b.y, h.x, h.y, 0x5A3C26, 2);
    // The thinner light line leaves the dark one showing as an edge.
    canvas.line(b.x, b.y, h.x, h.y, 0xBD8846, 1);

    const Cell& s = pose.shoulder;
    const Cell& e = pose.elbow;
    canvas.line(s.x, s.y, e.x, e.y, 0x744331, 4);
    canvas.line(s.x, s.y, e.x, e.y, 0xB76F46, 2);
    canvas.line(e.x, e.y, g.x, g.y, 0x9E6745, 3);
    canvas.box(g.x, g.y, 3, 3, 0xE9B981);

    const Cell& from = pose.secondArmFrom;
    const Cell& to = pose.secondArmTo;
    canvas.line(from.x, from.y, to.x, to.y, 0xCF9363, 2);
    canvas.box(to.x, to.y, 2, 2, 0xF1C590);

    const Cell& t = pose.bladeTip;
    canvas.line(h.x, h.y, t.x, t.y, 0x79541C, 4);
    // One cell higher, so the dark line stays visible beneath as shade.
    canvas.line(h.x, h.y - 1, t.x, t.y - 1, 0xE6B62F, 3);
    canvas.line(h.x, h.y - 1, t.x, t.y - 1, 0xFFE88C, 1);
    canvas.box(h.x, h.y, 2, 2, 0xFFDC59);

    // Takes the reduced frame: a frameIndex of 12 must throw dirt as frame 4 does.
    drawDirt(canvas, pose.frame);
}

} // namespace furrowkin
