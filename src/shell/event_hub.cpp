#include "shell/event_hub.hpp"

namespace velk {

namespace {

using nlohmann::json;

// The same payload as far as the page can tell: the same kind and value (5
// and 5.0 are equal JSON but reach the page as different texts).
bool same_payload(const json& a, const json& b) { return a.type() == b.type() && a == b; }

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
  const auto period = listeners_.listening_period(event);
  if (!period) return;
  std::lock_guard lock(mutex_);
  auto [last, first] = last_.try_emplace(event);
  if (!first && last->second.period == *period && same_payload(last->second.payload, payload)) return;
  last->second = {*period, payload};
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
