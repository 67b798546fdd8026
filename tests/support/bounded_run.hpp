// Test helper: runs a piece of a test in a child process with bounded memory
// and processor time, so a test can show that hostile input is answered
// within such bounds instead of eating the machine or hanging.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace velk::test {

struct RunBounds {
  std::size_t memory_bytes;  ///< address space the child may add to what it starts with
  unsigned cpu_seconds;      ///< processor time the child may use
};

/// Runs `body` in a forked child within `bounds` and answers the text the
/// body returned, or "out of memory", "out of processor time", "threw: {}"
/// or "ended by signal {}". Under the sanitizers, which reserve vast address
/// space of their own, only the processor time is bounded (ten times more).
std::string run_bounded(const RunBounds& bounds, const std::function<std::string()>& body);

}  // namespace velk::test
