// EventHub: delivers the core's events to the page.
//
// emit() may be called from any thread (the conversion emits from its worker).
// Events go to the main loop in batches and reach the page as calls of its
// dispatcher window.__velk_emit(name, payload). Events that no page listener
// wants are dropped; an event identical to the one still waiting before it
// (a conversion of many rows repeats the same percentage) is not queued twice,
// so a fast producer cannot flood the window.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"

namespace velk {

class EventHub {
 public:
  /// `run_script` runs a script in the page (main thread only).
  EventHub(EventListeners& listeners, std::function<void(const std::string&)> run_script);

  void emit(const std::string& event, const nlohmann::json& payload);

 private:
  void flush();

  EventListeners& listeners_;
  std::function<void(const std::string&)> run_script_;
  std::mutex mutex_;
  std::vector<std::string> pending_;  // one dispatcher call each
  bool scheduled_ = false;
};

}  // namespace velk
