/*
 * Swaps the view's clock for a fixed instant, applies a zero wage and then the former settings,
 * and requires the right label straight after each change, before the event loop runs again.
 */
#include "diagnostics/SalaryRefreshCheck.h"

#include "model/SalarySettings.h"
#include "platform/core/Fatal.h"
#include "platform/core/Iso8601.h"
#include "view/FarmerView.h"

#include <cstdio>
#include <functional>
#include <optional>

namespace furrowkin {

void SalaryRefreshCheck::run(FarmerView& view) {
    // Both are taken before anything changes, so that the view can be given them back at the end.
    const SalarySettings remembered = view.salarySettings();
    const std::function<Instant()> rememberedProvider = view.salaryDateProvider();

    const std::optional<Instant> fixed = parseIso8601("2026-11-03T13:00:00+08:00");
    require(fixed.has_value(), "salary refresh check: the fixed date must parse");
    const Instant instant = *fixed;
    view.setSalaryDateProvider([instant] { return instant; });

    // A zero wage earns 0.00 at any hour, so the expected text needs no calculation.
    view.setSalarySettings(SalarySettings{0, 600, 1200});
    require(view.amount() == "已赚 0.00 rmb", "salary refresh check: zero wage label");
    view.setSalarySettings(remembered);
    // Both sides use the same fixed instant, so a passing second cannot make them differ.
    require(view.amount() == remembered.label(instant), "salary refresh check: restored label");

    // The settings once more over the restored clock: the label is taken afresh from it.
    view.setSalaryDateProvider(rememberedProvider);
    view.setSalarySettings(remembered);

    std::fputs("PASS: salary didSet immediately refreshes with injected fixed Date\n", stdout);
    std::fflush(stdout);
}

} // namespace furrowkin
