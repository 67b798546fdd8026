// EventHub: delivers the core's events to the page.
//
// emit() may be called from any thread (the conversion emits from its
// workers). Events wait in one queue and reach the page in batches, one
// script per main-loop turn that calls the page's dispatcher
// window.__velk_emit(name, payload) for each, in the order emitted. Events
// that no page listener wants are dropped; an event identical to the one
// still waiting before it (a conversion of many rows repeats the same
// percentage) is not queued twice, so a fast producer cannot flood the
// window. The script text is built on the main thread, once per event that
// is delivered: the producer only compares and queues.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"
#include "shell/main_loop.hpp"

namespace velk {

class EventHub {
 public:
  /// Runs a job once on the main loop; callable from any thread.
  using Scheduler = std::function<void(std::function<void()>)>;

  /// `run_script` runs a script in the page (main thread only); `schedule`
  /// is how a batch gets to the main loop.
  EventHub(EventListeners& listeners, std::function<void(const std::string&)> run_script,
           Scheduler schedule = run_on_main_loop);

  void emit(const std::string& event, const nlohmann::json& payload);

 private:
  void flush();

  EventListeners& listeners_;
  std::function<void(const std::string&)> run_script_;
  Scheduler schedule_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> pending_;  // name and payload, in order
  bool scheduled_ = false;
};

}  // namespace velk
