// Test helper: counts the bytes this test program holds through operator
// new, so that a test can show that reading some input keeps its memory
// bounded (a count, not a timing, and the same on every machine).
#pragma once

#include <cstddef>
#include <functional>

namespace velk::test {

/// Whether this build counts: ThreadSanitizer brings its own operator new
/// and delete, which a program may not replace, so a ThreadSanitizer build
/// runs `body` without counting.
bool heap_metering_available();

/// The most bytes held through operator new, on any thread, at one time
/// while `body` ran, beyond those held when it began (0 where
/// heap_metering_available() is false).
std::size_t peak_heap_growth(const std::function<void()>& body);

}  // namespace velk::test
