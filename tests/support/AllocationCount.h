#pragma once

namespace furrowkin::testing {

/// Heap allocations made by the program so far. Linking AllocationCount.cpp replaces the
/// global operator new and delete with counting ones, so a test or a benchmark can see
/// whether a stretch of code allocated at all.
long allocationCount();

} // namespace furrowkin::testing
