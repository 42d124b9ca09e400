// sceneStyle::restored of arbitrary text stored under "petStyle".

#include "FuzzCheck.h"
#include "model/SceneStyle.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using furrowkin::SceneStyle;
namespace sceneStyle = furrowkin::sceneStyle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SceneStyle style = sceneStyle::restored(text);
    const std::optional<SceneStyle> exact = sceneStyle::fromRawValue(text);
    // Only the two exact raw values name a style; everything else restores to farm.
    FUZZ_CHECK(exact.has_value() == (text == "farm" || text == "fishing"));
    FUZZ_CHECK(style == (text == "fishing" ? SceneStyle::fishing : SceneStyle::farm));
    FUZZ_CHECK(sceneStyle::restored(sceneStyle::rawValue(style)) == style);
    FUZZ_CHECK(sceneStyle::restored(std::nullopt) == SceneStyle::farm);
    return 0;
}
