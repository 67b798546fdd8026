// EventHub: delivers the core's events to the page.
//
// emit() may be called from any thread (the conversion emits from its
// workers). Events wait in one queue and reach the page in batches, one
// script per main-loop turn that calls the page's dispatcher
// window.__velk_emit(name, payload) for each, in the order emitted.
//
// Events that no page listener wants are dropped, and so is an event whose
// payload equals that of the last event of its name, while the page's
// listeners stayed as they were: a conversion emits a percentage after every
// row, so the page gets each percentage once, in order, however fast the
// window turns (a 100,000-row conversion emits 10,000 validation and 100,000
// conversion events; the page gets 101 of each). A change of listeners (the page listens anew for every
// conversion) starts afresh, so a new run's first event always arrives.
//
// The producer only compares and queues; the script text is built on the
// main thread, once per event that is delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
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
  using Event = std::pair<std::string, nlohmann::json>;

  void flush();

  EventListeners& listeners_;
  std::function<void(const std::string&)> run_script_;
  Scheduler schedule_;
  std::mutex mutex_;
  struct Last {
    std::uint64_t period = 0;  // the listeners' period it was queued in
    nlohmann::json payload;
  };

  std::vector<Event> pending_;          // in the order emitted
  std::map<std::string, Last> last_;    // by event name: the last one queued
  bool scheduled_ = false;
};

}  // namespace velk
