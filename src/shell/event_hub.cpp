#include "shell/event_hub.hpp"

namespace velk {

namespace {

using nlohmann::json;

// The same event as far as the page can tell: the same name, and a payload
// of the same kind and value (5 and 5.0 are equal JSON but reach the page as
// different texts).
bool same_event(const std::pair<std::string, json>& queued, const std::string& event,
                const json& payload) {
  return queued.second.type() == payload.type() && queued.second == payload && queued.first == event;
}

// The script that delivers one batch, in order.
std::string delivery_script(const std::vector<std::pair<std::string, json>>& events) {
  std::string script = "if (window.__velk_emit) {";
  for (const auto& [event, payload] : events) {
    script += "window.__velk_emit(";
    script += json(event).dump();
    script += ',';
    script += payload.dump(-1, ' ', false, json::error_handler_t::replace);
    script += ");";
  }
  script += "}";
  return script;
}

}  // namespace

EventHub::EventHub(EventListeners& listeners, std::function<void(const std::string&)> run_script,
                   Scheduler schedule)
    : listeners_(listeners), run_script_(std::move(run_script)), schedule_(std::move(schedule)) {}

void EventHub::emit(const std::string& event, const json& payload) {
  if (!listeners_.has_listeners(event)) return;
  std::lock_guard lock(mutex_);
  if (!pending_.empty() && same_event(pending_.back(), event, payload)) return;
  pending_.emplace_back(event, payload);
  if (scheduled_) return;
  scheduled_ = true;
  schedule_([this] { flush(); });
}

void EventHub::flush() {
  std::vector<std::pair<std::string, json>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
  }
  run_script_(delivery_script(batch));
}

}  // namespace velk
