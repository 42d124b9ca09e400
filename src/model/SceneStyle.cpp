/*
 * Maps each scene to its stored text and back. fromRawValue searches allCases through rawValue, so
 * both directions share one switch, while restored and load turn absent or unmatched text into
 * farm.
 */
#include "model/SceneStyle.h"

namespace furrowkin::sceneStyle {

std::string_view rawValue(SceneStyle style) {
    switch (style) {
    case SceneStyle::farm:
        return "farm";
    case SceneStyle::fishing:
        return "fishing";
    }
    // Reached only when the value is neither enumerator, so such a value also reads as farm.
    return "farm";
}

std::optional<SceneStyle> fromRawValue(std::string_view text) {
    for (SceneStyle style : allCases)
        if (rawValue(style) == text)
            return style;
    return std::nullopt;
}

SceneStyle restored(const std::optional<std::string_view>& text) {
    if (!text)
        return SceneStyle::farm;
    return fromRawValue(*text).value_or(SceneStyle::farm);
}

SceneStyle load(const KeyValueStore& store) {
    // Only reads: an unknown stored text stays as it is until the user switches.
    const std::optional<std::string> text = store.text(storeKey);
    if (!text)
        return SceneStyle::farm;
    return restored(std::string_view(*text));
}

} // namespace furrowkin::sceneStyle
