#include "view/FishingScene.h"

#include "view/CellCanvas.h"
#include "view/CoinOverlay.h"

#include <array>
#include <cmath>

namespace furrowkin {
namespace {

struct Ripple {
    int x, y, length;
};
constexpr std::array<Ripple, 5> ripples{{
    {44, 49, 7},
    {59, 53, 10},
    {40, 57, 8},
    {54, 60, 11},
    {67, 48, 5},
}};
constexpr std::array<Cell, 5> grassAnchors{{{10, 52}, {14, 53}, {32, 51}, {35, 57}, {18, 59}}};
constexpr std::array<int, 3> bucketStaves{41, 44, 47};

struct Box {
    int x, y, width, height;
    std::uint32_t value;
};

// The chair, facing right with its back on the left.
constexpr std::array<Box, 13> chair{{
    {14, 32, 3, 25, 0x503329}, // back post
    {14, 32, 9, 2, 0x503329},  // top rail
    {15, 32, 7, 1, 0xC28A50},  // its highlight
    {15, 36, 6, 2, 0x99643D},  // upper back slat
    {15, 41, 6, 2, 0x99643D},  // lower back slat
    {15, 34, 1, 11, 0xC28A50}, // highlight of the post
    {14, 46, 16, 3, 0x503329}, // seat
    {15, 46, 14, 1, 0xC28A50}, // its highlight
    {15, 49, 3, 8, 0x64412D},  // back leg
    {27, 49, 3, 8, 0x64412D},  // front leg
    {16, 50, 1, 6, 0xA57245},  // highlight of the back leg
    {28, 50, 1, 6, 0xA57245},  // highlight of the front leg
    {17, 53, 10, 1, 0x8C5D38}, // crossbar
}};

// The legs and boots, bent at the knee towards the pond.
constexpr std::array<Box, 19> legs{{
    {29, 45, 4, 9, 0x243F60},  // far shin, dark
    {30, 46, 2, 7, 0x386487},  // far shin
    {29, 53, 5, 3, 0x49362F},  // far boot, outline
    {30, 53, 3, 2, 0x805137},  // far boot
    {29, 56, 6, 1, 0x49362F},  // far sole
    {18, 40, 8, 6, 0x243F60},  // hip, dark
    {19, 40, 6, 5, 0x386487},  // hip
    {20, 41, 4, 1, 0x689BB2},  // hip, light fold
    {24, 41, 11, 5, 0x243F60}, // thigh, dark
    {24, 42, 10, 3, 0x386487}, // thigh
    {25, 42, 8, 1, 0x689BB2},  // thigh, light fold
    {33, 43, 2, 3, 0x4B7995},  // knee
    {32, 46, 4, 8, 0x243F60},  // near shin, dark
    {33, 46, 2, 7, 0x386487},  // near shin
    {33, 47, 1, 5, 0x689BB2},  // near shin, light fold
    {32, 53, 4, 3, 0x49362F},  // near boot, outline
    {33, 53, 2, 2, 0x99603C},  // near boot
    {32, 55, 5, 2, 0x49362F},  // near sole
    {33, 55, 3, 1, 0xB37A49},  // near heel
}};

void drawBoxes(CellCanvas& canvas, std::span<const Box> boxes) {
    for (const Box& b : boxes)
        canvas.box(b.x, b.y, b.width, b.height, b.value);
}

Cell toCell(const FishingSample::Point& point) {
    const auto [x, y] = point.pixel();
    return {int(x), int(y)};
}

void drawPond(CellCanvas& canvas, int shift) {
    for (int y = 44; y <= 63; ++y) {
        const int inset = y < 48 ? 2 * (48 - y) : y > 60 ? 2 * (y - 60) : 0;
        canvas.box(34 + inset, y, 43 - 2 * inset, 1, 0x244E54);
        if (y >= 45 && y <= 62) {
            const std::uint32_t water = y <= 48 ? 0x74A99A : y <= 54 ? 0x438E92 : 0x326E80;
            canvas.box(36 + inset, y, 39 - 2 * inset, 1, water);
        }
    }
    for (const Ripple& r : ripples) {
        canvas.box(r.x + shift, r.y, r.length, 1, 0x82BDAD);
        if (r.y % 2 != 0)
            canvas.box(r.x + shift + 2, r.y + 1, r.length - 3, 1, 0x559F9D);
    }
}

void drawBank(CellCanvas& canvas) {
    canvas.box(9, 52, 28, 7, 0x765039);
    canvas.box(11, 51, 24, 2, 0xA57747);
    canvas.box(12, 59, 23, 1, 0x49382B);
    for (const Cell& a : grassAnchors) {
        canvas.box(a.x, a.y - 1, 3, 2, 0x41613A);
        canvas.line(a.x, a.y, a.x - 1, a.y - 4, 0x79A749);
        canvas.line(a.x + 2, a.y, a.x + 3, a.y - 3, 0x94BE58);
        canvas.pixel(a.x - 1, a.y - 4, 0xC1D67C);
    }
}

void drawRod(CellCanvas& canvas, const FishingPose& pose) {
    const Cell& e = pose.elbow;
    const Cell& h = pose.hand;
    const Cell& t = pose.rodTip;
    const Cell& k = pose.hook;
    canvas.line(23, 36, e.x, e.y, 0x975735, 3);
    canvas.line(e.x, e.y, h.x, h.y, 0xD69C6C, 2);
    canvas.box(h.x, h.y, 3, 2, 0xF0C18A);
    canvas.line(h.x - 4, h.y + 3, t.x, t.y, 0x593F2F, 2);
    canvas.line(h.x, h.y, t.x, t.y, 0xC99552);
    canvas.pixel(t.x, t.y, 0xF5D27E);
    canvas.line(t.x, t.y, k.x, k.y, 0xD6DCC0);
    switch (pose.lineEnd) {
    case LineEnd::floatBobber:
        canvas.box(64, 48, 3, 1, 0xF6E3A4);
        canvas.box(65, 49, 1, 2, 0xB95336);
        canvas.box(62, 52 + pose.bob, 6, 1, 0xAFD2B6);
        break;
    case LineEnd::bareHook:
        canvas.box(k.x, k.y, 1, 2, 0xD0D4C1);
        canvas.pixel(k.x - 1, k.y + 2, 0x8D9C9C);
        break;
    case LineEnd::none:
        break;
    }
}

void drawBucketBack(CellCanvas& canvas) {
    // The patch of bank under the bucket, over the left part of the pond, and its greenery.
    canvas.box(38, 51, 14, 13, 0x765039);
    canvas.box(38, 51, 14, 1, 0xA57747);
    canvas.box(52, 53, 1, 10, 0x49382B);
    canvas.box(39, 64, 13, 1, 0x49382B);
    canvas.box(50, 52, 2, 2, 0x5C873B);
    canvas.pixel(51, 50, 0x94BE58);
    canvas.box(38, 62, 2, 2, 0x41613A);
    // Handle, back wall and the water inside.
    canvas.line(39, 53, 39, 49, 0x61564A);
    canvas.line(39, 49, 49, 49, 0xB6A68A);
    canvas.line(49, 49, 49, 53, 0x61564A);
    canvas.box(38, 53, 13, 3, 0x49382B);
    canvas.box(39, 52, 11, 1, 0x49382B);
    canvas.box(40, 53, 9, 2, 0x407F89);
    canvas.box(41, 53, 7, 1, 0x82B9B2);
}

void drawBucketFront(CellCanvas& canvas) {
    canvas.box(39, 55, 11, 7, 0x503329);
    canvas.box(40, 55, 9, 6, 0xA16E40);
    for (int x : bucketStaves)
        canvas.box(x, 56, 1, 5, 0xC18A51);
    canvas.box(38, 55, 13, 1, 0xC49B64);
    canvas.box(39, 57, 11, 1, 0x6B6960);
    canvas.box(39, 60, 11, 1, 0x6B6960);
    canvas.box(40, 62, 9, 1, 0x49382B);
}

/// Whole half-seconds of the elapsed time, reduced modulo n. The reduction happens
/// on the double, so a huge preview time (1e308 s) never goes through an integer
/// conversion that cannot hold it; a time too large to be finite counts as 0.
int halfSecondsModulo(double elapsed, int n) {
    const double halves = std::floor(elapsed * 2);
    if (!std::isfinite(halves))
        return 0;
    return static_cast<int>(std::fmod(halves, n));
}

} // namespace

FishingPose FishingPose::of(const FishingSample& sample) {
    FishingPose pose;
    const double e = sample.elapsed;
    const double t = sample.lift();
    pose.rippleShift = halfSecondsModulo(e, 3);
    pose.bob = halfSecondsModulo(e, 2);
    const int t3 = int(std::floor(3 * t));
    pose.elbow = {28, 40 - t3};
    pose.hand = {34 - t3, 39 - int(std::floor(6 * t))};
    pose.rodTip = {65 - int(std::floor(12 * t)), 27 - int(std::floor(17 * t))};
    pose.hook = toCell(sample.hook());
    const FishingSample::Stage stage = sample.stage();
    if (stage == FishingSample::Stage::waiting ||
        (stage == FishingSample::Stage::recasting && sample.phase() >= FishingSample::castEnd))
        pose.lineEnd = LineEnd::floatBobber;
    else if (!sample.fishHooked())
        pose.lineEnd = LineEnd::bareHook;
    else
        pose.lineEnd = LineEnd::none;
    if (const auto fish = sample.fish())
        pose.fish = toCell(*fish);
    return pose;
}

void drawFishing(Surface& surface, const PetState& state) {
    const FishingSample& sample = state.fishingSample;
    const FishingPose pose = FishingPose::of(sample);
    CellCanvas canvas(surface);
    surface.setAntialiasing(false);

    drawPond(canvas, pose.rippleShift);
    drawBank(canvas);
    drawBoxes(canvas, chair);
    canvas.sprite(Sprite::head(), 11, 18);
    canvas.sprite(Sprite::seatedBody(), 15, 33);
    drawBoxes(canvas, legs);
    drawRod(canvas, pose);
    drawBucketBack(canvas);
    // The fish hangs between the bucket's back and its front, so a fish that reaches the
    // bucket mouth disappears behind the front.
    if (pose.fish)
        canvas.sprite(Sprite::fish(), pose.fish->x - 4, pose.fish->y);
    drawBucketFront(canvas);
    if (sample.splash()) {
        canvas.pixel(42, 51, 0xB8E0D4);
        canvas.pixel(46, 50, 0xB8E0D4);
        canvas.pixel(48, 52, 0x82B9B2);
    }
    drawFeedback(surface, state);
}

} // namespace furrowkin
