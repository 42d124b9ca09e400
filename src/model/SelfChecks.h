#pragma once

#include <source_location>
#include <string_view>

namespace furrowkin {

/// One check of a built-in self-check suite: on failure prints the check's name and
/// source location to standard error and aborts the process.
void check(bool condition, std::string_view name,
           std::source_location where = std::source_location::current());

void runSelfTests();
void runSalaryTests();
void runStartupTests();
void runAnimationTests();
void runFishingTests();
void runSceneStyleTests();

/// All six suites in order, as "--self-test" runs them.
void runAllModelSelfChecks();

} // namespace furrowkin
