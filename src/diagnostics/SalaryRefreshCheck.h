#pragma once

namespace furrowkin {

class FarmerView;

/// The pet view's salary refresh check of the "--ui-self-test" run.
struct SalaryRefreshCheck {
    /// Checks that new settings show their label at once, within the same second, on a
    /// fixed date; prints its PASS line, or stops the program when the label did not
    /// follow. The view ends with its settings and its date provider as they were.
    static void run(FarmerView& view);
};

} // namespace furrowkin
