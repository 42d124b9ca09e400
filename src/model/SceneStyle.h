#pragma once

#include "platform/core/KeyValueStore.h"

#include <array>
#include <optional>
#include <string_view>

namespace furrowkin {

/// The two scenes of the pet; the raw values are stored under "petStyle".
enum class SceneStyle { farm, fishing };

namespace sceneStyle {

inline constexpr std::string_view storeKey = "petStyle";
inline constexpr std::array<SceneStyle, 2> allCases{SceneStyle::farm, SceneStyle::fishing};

/// "farm" or "fishing".
std::string_view rawValue(SceneStyle style);
/// The style whose raw value equals the text exactly, or none.
std::optional<SceneStyle> fromRawValue(std::string_view text);
/// fromRawValue of a present text, else farm.
SceneStyle restored(const std::optional<std::string_view>& text);
/// restored of the text under "petStyle" (read-only).
SceneStyle load(const KeyValueStore& store);

} // namespace sceneStyle
} // namespace furrowkin
