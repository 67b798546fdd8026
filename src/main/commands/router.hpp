// The command router: the one handler the shell calls for every command
// message from the page.
//
// A command is a plain function of its decoded arguments. It is registered in
// a CommandTable with its name, its thread and its decoders in decoding order,
// one per JSON key or per record of keys (see command_args.hpp):
//
//   table.add("write_file", CommandThread::main, write_file_command,
//             args::text("path"), args::bytes("contents"));
//
// The function receives the application handle first, then the decoded values
// in the order of the decoders, and returns some Result<T>:
//   Result<void>                      answers null
//   Result<bool>, Result<std::string>, Result<std::vector<std::string>>
//   Result<nlohmann::json>, Result<nlohmann::ordered_json>, or any T with a
//   to_json for nlohmann::ordered_json (records whose keys must keep their
//   field order should build an ordered_json).
// The router answers the value as compact JSON text or the error text
// unchanged. Every accepted call is answered exactly once, also when the
// command throws; a name that is not in the table is declined and the shell
// answers it with unknown_command_text().
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "main/app_handle.hpp"

namespace velk {

/// One answer to the page.
struct CommandAnswer {
  bool ok = false;
  /// When ok: the command's value as compact JSON text ("null", "true",
  /// "\"text\"", ...). Otherwise: the error text that rejects the call.
  std::string text;

  static CommandAnswer value(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandAnswer error(std::string error_text) { return {false, std::move(error_text)}; }
};

/// Takes the one answer of a call. It may be called on a worker thread; the
/// shell marshals it to its main loop.
using Responder = std::function<void(CommandAnswer)>;

enum class Routing {
  accepted,  // the responder has been or will be called exactly once
  unknown,   // no such command; the responder is never called
};

/// Where a command runs: at once on the calling (main) thread, or as its own
/// task on a worker thread while the main thread goes on serving.
enum class CommandThread { main, worker };

/// The shell's rejection of a name that no command has.
std::string unknown_command_text(std::string_view name);

/// The rejection of a call whose argument `key` is missing or mistyped,
/// naming the command and the key:
/// "invalid args `path` for command `write_file`: missing required key path".
std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view reason);

namespace detail {

/// The value of a successful command as compact JSON text.
std::string answer_json_text(const nlohmann::ordered_json& value);

template <class T>
CommandAnswer to_answer(Result<T>&& result) {
  if (!result.ok()) return CommandAnswer::error(result.error());
  if constexpr (std::is_void_v<T>) {
    return CommandAnswer::value("null");
  } else {
    return CommandAnswer::value(answer_json_text(nlohmann::ordered_json(std::move(result).value())));
  }
}

template <class Fn, class... Decoders>
CommandAnswer decode_and_run(const std::string& command, AppHandle& app, const nlohmann::json& args,
                             const Fn& fn, const std::tuple<Decoders...>& decoders) {
  // Decode in table order and stop at the first failing key: later keys are
  // not looked at and the command does not run.
  std::tuple<std::optional<typename Decoders::type>...> values;
  std::string failure;
  bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      auto value = std::get<I>(decoders).decode(args, command);
      if (!value.ok()) {
        failure = value.error();
        return false;
      }
      std::get<I>(values).emplace(std::move(value).value());
      return true;
    }() && ...);
  }(std::index_sequence_for<Decoders...>{});
  if (!decoded) return CommandAnswer::error(std::move(failure));
  return std::apply([&](auto&... value) { return to_answer(fn(app, std::move(*value)...)); }, values);
}

}  // namespace detail

class CommandTable {
 public:
  /// Registers `fn` under `name` (matched exactly, case-sensitive). The
  /// decoders read the JSON keys in their order. A name registered twice
  /// keeps its last entry.
  template <class Fn, class... Decoders>
  void add(std::string name, CommandThread thread, Fn fn, Decoders... decoders) {
    Handler handler = [command = name, fn = std::move(fn), decoders = std::tuple<Decoders...>(decoders...)](
                          AppHandle& app, const nlohmann::json& args) {
      return detail::decode_and_run(command, app, args, fn, decoders);
    };
    entries_.insert_or_assign(std::move(name), Entry{thread, std::move(handler)});
  }

  bool contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

  /// Serves one command message. A main-thread command is decoded, run and
  /// answered before route() returns; a worker command is handed whole
  /// (decoding included) to a new detached thread and answered from there,
  /// so `app` must outlive it. A command that throws is answered with
  /// "Internal error in command `{name}`: {what}".
  Routing route(AppHandle& app, std::string_view name, nlohmann::json args, Responder respond) const;

 private:
  using Handler = std::function<CommandAnswer(AppHandle&, const nlohmann::json&)>;
  struct Entry {
    CommandThread thread;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace velk
