// ProgressSink: where long-running work reports how far it has come.
//
// The validation passes and the conversion's steps send named events with a
// JSON payload through it; the application handle implements it by passing
// the events on to the page, and tests record them.
#pragma once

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

}  // namespace velk
