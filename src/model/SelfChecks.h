#pragma once

#include <source_location>
#include <string_view>

namespace furrowkin {

/// One check of a built-in self-check suite: on failure prints "Precondition failed:"
/// with the check's name and source location to standard error and aborts the
/// process (non-zero exit status).
void check(bool condition, std::string_view name,
           std::source_location where = std::source_location::current());

void runSelfTests();
void runSalaryTests();
void runStartupTests();
void runAnimationTests();
void runFishingTests();
void runSceneStyleTests();

/// All six suites in order, as "--self-test" runs them. Each prints one "PASS: " line
/// to standard output. The suites that need a store work on private suites with
/// fresh names and remove them; the process time zone is put back afterwards.
void runAllModelSelfChecks();

} // namespace furrowkin
