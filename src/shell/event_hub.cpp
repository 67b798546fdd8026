#include "shell/event_hub.hpp"

#include "shell/main_loop.hpp"

namespace velk {

EventHub::EventHub(EventListeners& listeners, std::function<void(const std::string&)> run_script)
    : listeners_(listeners), run_script_(std::move(run_script)) {}

void EventHub::emit(const std::string& event, const nlohmann::json& payload) {
  if (!listeners_.has_listeners(event)) return;
  using nlohmann::json;
  std::string call = "window.__velk_emit(" + json(event).dump() + "," +
                     payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  std::lock_guard lock(mutex_);
  if (!pending_.empty() && pending_.back() == call) return;
  pending_.push_back(std::move(call));
  if (scheduled_) return;
  scheduled_ = true;
  run_on_main_loop([this] { flush(); });
}

void EventHub::flush() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
  }
  std::string script = "if (window.__velk_emit) {";
  for (const std::string& call : batch) script += call;
  script += "}";
  run_script_(script);
}

}  // namespace velk
