#pragma once

#include <array>

namespace furrowkin::testing {

/// Every check the settings window's interaction check reports; a complete pass
/// has each of them true.
inline constexpr std::array<const char*, 17> interactionCheckNames{
    "activeAndKeyWindow",          "firstResponderNSTextView",   "keyBeforeEditing",
    "nativeTextEditing",           "escapeCancelsWithoutSaving", "cancelRestoresAccessory",
    "reuseAndCancelDraftReset",    "singleWindowRepeatedClick",  "invalidWageBlocked",
    "equalTimesBlocked",           "reverseTimesBlocked",        "strictHHmmBlocked",
    "saveImmediatelyUpdatesLabel", "enterSaveCallback",          "saveRestoresAccessory",
    "reopenLatestWithKeyFocus",    "closeWithoutExtraSave",
};

} // namespace furrowkin::testing
