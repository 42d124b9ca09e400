#pragma once

#include "view/Palette.h"

#include <array>
#include <string_view>

namespace furrowkin::sprites {

/// The farmer's colours, shared by both scenes.
inline constexpr Palette farmerPalette{
    {'o', 0x49362F}, {'t', 0xD9AE56}, {'h', 0xF2CA86}, {'g', 0x9D7136}, {'v', 0xB7B8A9},
    {'w', 0xF5EED6}, {'c', 0xE3AD79}, {'e', 0x292C32}, {'r', 0xA8603B}, {'s', 0xC9905C},
    {'b', 0x386487}, {'l', 0x689BB2}, {'n', 0x243F60}, {'k', 0x69402D},
};

/// Straw hat (rows 0-6) and head in profile facing right (rows 7-14).
inline constexpr std::array<std::string_view, 15> head{
    "       oooooooo         ", "      otttttthto        ", "     ottthhhhhtto       ",
    "     otttttttttto       ", "   oootgggggggtttooo    ", "  ottttttthhhhhttttto   ",
    "   oooooooooooooooo     ", "     ovvvwocccco        ", "     ovwwwoccheo        ",
    "     ovwwwochccco       ", "      ovwocccchcco      ", "      ovwoccccooo       ",
    "      ovwwwwwwwo        ", "       ovwwwwwo         ", "       oovvvvo          ",
};

/// Shirt and overalls of the standing farmer, then from its row 15 the legs and boots.
inline constexpr std::array<std::string_view, 22> standingBody{
    "      orrsssro          ", "     orrslssrro         ", "     orsblssrro         ",
    "     orsblssrro         ", "     orsbllbbbo         ", "     orsbllbbbo         ",
    "     ornbbbblbo         ", "     onbbhbbhbo         ", "     onbbbbbbbo         ",
    "     onbbllbbbo         ", "     onbbbblbno         ", "      onbbbnno          ",
    "      onbbbnno          ", "      onbnnbno          ", "      onbnonbo          ",
    "      onbo onbo         ", "      onbo onbo         ", "      okko okko         ",
    "     okrko okrko        ", "     okrkko okrkko      ", "     okkkko okkkkko     ",
    "     oooooo ooooooo     ",
};

namespace detail {
template <std::size_t A, std::size_t B>
constexpr std::array<std::string_view, A + B> joined(const std::array<std::string_view, A>& a,
                                                     const std::array<std::string_view, B>& b) {
    std::array<std::string_view, A + B> rows{};
    for (std::size_t i = 0; i < A; ++i)
        rows[i] = a[i];
    for (std::size_t i = 0; i < B; ++i)
        rows[A + i] = b[i];
    return rows;
}
} // namespace detail

/// The standing farmer of the farm scene: the head rows followed by the body rows.
inline constexpr std::array<std::string_view, 37> standingFarmer =
    detail::joined(head, standingBody);

/// The first row of the standing farmer that stays planted while the upper body rocks.
inline constexpr int standingPlantedRow = 27;

/// Shirt and overalls of the seated farmer of the fishing scene.
inline constexpr std::array<std::string_view, 8> seatedBody{
    "   orrsssro    ", "  orsblsrro    ", "  orsblsrro    ", "  orsbllbbo    ",
    "  onbbhbhbo    ", "  onbbbbbo     ", "  onbblbbbo    ", "  onbbbbbbo    ",
};

/// The fish, hanging head up; its top row is at the hook.
inline constexpr std::array<std::string_view, 9> fish{
    "    ff     ", "   off oo  ", "  ohhhhofo ", " ohhehhffo ", "ohhhhhhofo ",
    " owwwwwofo ", "  owwwwo   ", "   offo    ", "    oo     ",
};

inline constexpr Palette fishPalette{
    {'o', 0x384844}, {'h', 0xEEB05A}, {'w', 0xFFDB8D}, {'e', 0x1F3034}, {'f', 0x60A6A0},
};

/// The coin of the badge and the reward. Its letters are o (rim), g (gold face) and h
/// (shine); their colours carry an opacity and are made per drawing (CoinOverlay).
inline constexpr std::array<std::string_view, 10> coin{
    "   oooo   ", "  oggggo  ", " oghhhggo ", "oghhgggggo", "oghggggggo",
    "oggggggggo", "oggggggggo", " oggggggo ", "  oggggo  ", "   oooo   ",
};

} // namespace furrowkin::sprites
