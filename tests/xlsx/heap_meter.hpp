// Test helper: counts the bytes this test program holds through operator
// new, so that a test can show that reading some input keeps its memory
// bounded (a count, not a timing, and the same on every machine).
#pragma once

#include <cstddef>
#include <functional>

namespace velk::test {

/// The most bytes held through operator new, on any thread, at one time
/// while `body` ran, beyond those held when it began.
std::size_t peak_heap_growth(const std::function<void()>& body);

}  // namespace velk::test
