// PageBridge: everything the page sends arrives here as one message
// {cmd, args} and gets exactly one answer.
//
// Names outside the page's permission table are refused; the dialog
// ("dialog.*"), event ("event.*") and store ("store.*") operations are served
// by the shell; every other permitted name goes to the command router.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/dialogs.hpp"

namespace velk {

/// Carries one answer back to the page. Exactly one of resolve/reject takes
/// effect; implementations may be called from any thread.
class PageReply {
 public:
  virtual ~PageReply() = default;
  /// Resolves the page's promise with a value given as JSON text.
  virtual void resolve_json(std::string json_text) = 0;
  /// Rejects the page's promise with an error text.
  virtual void reject(std::string text) = 0;

  void resolve(const nlohmann::json& value) {
    resolve_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
};
using PageReplyPtr = std::shared_ptr<PageReply>;

/// The key-value stores the page opens by file name ("settings.json"), kept
/// in memory until saved. The implementation keeps names inside its folder.
class KeyValueStores {
 public:
  virtual ~KeyValueStores() = default;
  virtual Result<void> load(const std::string& name) = 0;
  /// The value under `key`, or null.
  virtual Result<nlohmann::json> get(const std::string& name, const std::string& key) = 0;
  virtual Result<void> set(const std::string& name, const std::string& key,
                           nlohmann::json value) = 0;
  virtual Result<void> save(const std::string& name) = 0;
};

/// Which events the page listens to. Thread-safe.
class EventListeners {
 public:
  void listen(const std::string& event);
  void unlisten(const std::string& event);
  bool has_listeners(const std::string& event) const;
  /// While the page listens to `event`: the number of listens and unlistens
  /// so far, which names the stretch of time in which nothing changed (the
  /// page listens anew for each conversion); nothing while no one listens.
  std::optional<std::uint64_t> listening_period(const std::string& event) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::uint64_t changes_ = 0;
};

class PageBridge {
 public:
  /// Runs a command of the router; answers through the reply, also for a
  /// name that the router does not know.
  using CommandRunner = std::function<void(const std::string& name, const nlohmann::json& args,
                                           PageReplyPtr reply)>;

  PageBridge(CommandRunner commands, NativeDialogs& dialogs, KeyValueStores& stores,
             EventListeners& listeners);

  /// Serves one message of the page.
  void handle(const nlohmann::json& message, PageReplyPtr reply);
  /// Serves one message given as the JSON text the page posted. A text
  /// that does not parse, or nests deeper than JSON from outside may, is
  /// refused with "Invalid message: {}" and the parser's text.
  void handle_text(std::string_view message_text, PageReplyPtr reply);

 private:
  void dialog_operation(const std::string& name, const nlohmann::json& args,
                        PageReplyPtr reply);
  void store_operation(const std::string& name, const nlohmann::json& args,
                       PageReplyPtr reply);
  void event_operation(const std::string& name, const nlohmann::json& args,
                       PageReplyPtr reply);

  CommandRunner commands_;
  NativeDialogs& dialogs_;
  KeyValueStores& stores_;
  EventListeners& listeners_;
};

}  // namespace velk
