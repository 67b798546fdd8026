/*
 * The bridge checks that each page message is exactly {cmd, args}, checks the name with
 * page_may_call, and then routes it by prefix. Dialog operations go to NativeDialogs with
 * callbacks that answer later. Store operations call KeyValueStores and answer at once. Event
 * operations change the EventListeners counts. Any other name goes to the command runner together
 * with the reply. Each branch either rejects at once or hands the shared reply to one receiver.
 * EventListeners keeps a count per event and one change counter for all events, both guarded by
 * its mutex.
 */
#include "shell/bridge.hpp"

#include "common/json_text.hpp"
#include "shell/app_context.hpp"

namespace velk {

namespace {

using nlohmann::json;

// Reads a required string member. A missing key or a value of another type, null included, gives
// an error naming the key and the operation, e.g. "invalid args `path` for store.load: expected a
// string".
Result<std::string> text_arg(const json& args, const char* key, const std::string& operation) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return fail("invalid args `" + std::string(key) + "` for " + operation + ": expected a string");
  return it->get<std::string>();
}

// Turns a Result<json> into one reply call: a value resolves the promise and an error rejects it
// with its text.
void answer(const PageReplyPtr& reply, Result<json> result) {
  if (result.ok())
    reply->resolve(std::move(result.value()));
  else
    reply->reject(result.error());
}

// Unwraps both layers of PathAnswer. An error rejects, a chosen path resolves with its string, and
// a cancel (nullopt) resolves with JSON null, so the page does not see cancelling as a failure.
void answer_path(const PageReplyPtr& reply, PathAnswer result) {
  if (!result.ok()) return reply->reject(result.error());
  reply->resolve(result->has_value() ? json(**result) : json());
}

}  // namespace

void EventListeners::listen(const std::string& event) {
  std::lock_guard lock(mutex_);
  // Listens are counted per event, so two listens on one event need two unlistens before it counts
  // as unheard.
  ++counts_[event];
  ++changes_;
}

void EventListeners::unlisten(const std::string& event) {
  std::lock_guard lock(mutex_);
  // The counter grows even when the event was never listened to, so any unlisten starts a new
  // period.
  ++changes_;
  auto it = counts_.find(event);
  // Removing an entry whose count drops to zero is what makes listening_period report nothing for
  // that event.
  if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
}

bool EventListeners::has_listeners(const std::string& event) const {
  return listening_period(event).has_value();
}

std::optional<std::uint64_t> EventListeners::listening_period(const std::string& event) const {
  std::lock_guard lock(mutex_);
  if (counts_.count(event) == 0) return std::nullopt;
  // The value is the counter shared by all events, not a count for this one. After listen("a") and
  // then listen("b"), the period for "a" changes from 1 to 2, so a change to any event's listeners
  // starts a new period for every event.
  return changes_;
}

PageBridge::PageBridge(CommandRunner commands, NativeDialogs& dialogs, KeyValueStores& stores,
                       EventListeners& listeners)
    : commands_(std::move(commands)), dialogs_(dialogs), stores_(stores), listeners_(listeners) {}

void PageBridge::handle(const json& message, PageReplyPtr reply) {
  // Exactly {cmd, args}: the name of a command or operation and its argument
  // object (which may be left out when there are no arguments).
  bool well_formed = message.is_object() && message.contains("cmd") &&
                     message["cmd"].is_string() &&
                     message.size() == (message.contains("args") ? 2u : 1u) &&
                     (!message.contains("args") || message["args"].is_object());
  // The size check refuses extra members: {"cmd":"x","args":{},"id":1} has size 3 and is rejected.
  if (!well_formed) return reply->reject("Invalid message: expected {cmd, args}");

  const std::string name = message["cmd"].get<std::string>();
  // When args is left out, an empty object stands in, so the operations always get an object.
  const json args = message.value("args", json::object());
  // Permission is checked before the prefix routing, so the dialog, store and event operations
  // also need an entry in the permission table.
  if (!page_may_call(name)) return reply->reject("Command " + name + " is not allowed");

  if (name.starts_with("dialog.")) return dialog_operation(name, args, std::move(reply));
  if (name.starts_with("store.")) return store_operation(name, args, std::move(reply));
  if (name.starts_with("event.")) return event_operation(name, args, std::move(reply));
  commands_(name, args, std::move(reply));
}

void PageBridge::handle_text(std::string_view message_text, PageReplyPtr reply) {
  auto message = parse_json_text(message_text);
  if (!message) return reply->reject("Invalid message: " + message.error());
  handle(*message, std::move(reply));
}

// Names other than dialog.open and dialog.save reach the message branch.
void PageBridge::dialog_operation(const std::string& name, const json& args,
                                  PageReplyPtr reply) {
  if (name == "dialog.open") {
    auto options = open_options_from_json(args);
    if (!options) return reply->reject(options.error());
    // The lambda holds its own copy of the shared reply, which keeps the reply alive until the
    // dialog answers, long after this function has returned.
    dialogs_.open(*options, [reply](PathAnswer result) { answer_path(reply, std::move(result)); });
  } else if (name == "dialog.save") {
    auto options = save_options_from_json(args);
    if (!options) return reply->reject(options.error());
    dialogs_.save(*options, [reply](PathAnswer result) { answer_path(reply, std::move(result)); });
  } else {
    auto options = message_options_from_json(args);
    if (!options) return reply->reject(options.error());
    dialogs_.message(*options, [reply](Result<void> result) {
      if (result.ok())
        reply->resolve(json());
      else
        reply->reject(result.error());
    });
  }
}

// Every store operation needs "path". The done lambda turns a Result<void> into a JSON null, or
// passes its error on.
void PageBridge::store_operation(const std::string& name, const json& args,
                                 PageReplyPtr reply) {
  auto store = text_arg(args, "path", name);
  if (!store) return reply->reject(store.error());
  auto done = [&](Result<void> result) -> Result<json> {
    if (!result.ok()) return std::move(result).take_error();
    return json();
  };
  if (name == "store.load") return answer(reply, done(stores_.load(*store)));
  if (name == "store.save") return answer(reply, done(stores_.save(*store)));
  // "key" is read only after load and save have returned, so those two operations work without it.
  auto key = text_arg(args, "key", name);
  if (!key) return reply->reject(key.error());
  if (name == "store.get") return answer(reply, stores_.get(*store, *key));
  // store.set: a missing value is stored as null.
  answer(reply, done(stores_.set(*store, *key, args.value("value", json()))));
}

// Any name other than event.listen unlistens. The page always gets null back, even when the
// unlisten changed nothing.
void PageBridge::event_operation(const std::string& name, const json& args,
                                 PageReplyPtr reply) {
  auto event = text_arg(args, "event", name);
  if (!event) return reply->reject(event.error());
  if (name == "event.listen")
    listeners_.listen(*event);
  else
    listeners_.unlisten(*event);
  reply->resolve(json());
}

}  // namespace velk
