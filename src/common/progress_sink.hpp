// ProgressSink: where long-running work reports how far it has come.
//
// The validation passes and the conversion's steps send named events with a
// JSON payload through it; the application handle implements it by passing
// the events on to the page, and tests record them.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace velk {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;

  /// Sends an event to every listener of the application. May be called from
  /// any thread; the shell marshals it to its main loop.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

/// The percentage sent after item `index` (zero-based) of `count`:
/// (index + 1) / count in double precision, then × 100, truncated. Dividing
/// first is what makes 29 of 100 report 28.
inline int progress_percent(std::size_t index, std::size_t count) {
  const double share = static_cast<double>(index + 1) / static_cast<double>(count);
  return static_cast<int>(share * 100.0);
}

}  // namespace velk
