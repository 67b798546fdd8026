#include "main/commands/router.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "common/json_text.hpp"

namespace velk {

std::string unknown_command_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

namespace detail {

std::string answer_json_text(const nlohmann::ordered_json& value) {
  // Texts that reach an answer are UTF-8 already; a stray invalid byte is
  // replaced rather than losing the whole answer.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace detail

namespace {

// The key of an argument nested deeper than JSON from outside may be, if
// any: decoding it (copying, or writing it as text) would recurse once per
// level and could overflow the stack.
std::optional<std::string> too_deep_argument(const nlohmann::json& args) {
  if (!args.is_object() || !json_nested_deeper_than(args, kMaxJsonDepth)) return std::nullopt;
  for (const auto& [key, value] : args.items())
    if (json_nested_deeper_than(value, kMaxJsonDepth - 1)) return key;
  return std::nullopt;
}

// Runs one handler so that it always yields an answer: a thrown exception
// becomes an error text instead of escaping into the shell or the thread,
// and arguments too deep to decode are refused like any malformed argument.
template <class Handler>
CommandAnswer run_guarded(const std::string& name, const Handler& handler, AppHandle& app,
                          const nlohmann::json& args) {
  if (auto key = too_deep_argument(args))
    return CommandAnswer::error(argument_error_text(name, *key, json_too_deep_text()));
  try {
    return handler(app, args);
  } catch (const std::exception& e) {
    return CommandAnswer::error("Internal error in command `" + name + "`: " + e.what());
  } catch (...) {
    return CommandAnswer::error("Internal error in command `" + name + "`: unknown exception");
  }
}

}  // namespace

Routing CommandTable::route(AppHandle& app, std::string_view name, nlohmann::json args,
                            Responder respond) const {
  auto found = entries_.find(name);
  if (found == entries_.end()) return Routing::unknown;
  const Entry& entry = found->second;
  std::string command(name);

  if (entry.thread == CommandThread::main) {
    respond(run_guarded(command, entry.handler, app, args));
    return Routing::accepted;
  }

  // The task owns everything it needs; it is detached and never awaited. The
  // responder is shared so that it stays callable when the thread cannot be
  // started and the answer has to come from here.
  auto shared_respond = std::make_shared<Responder>(std::move(respond));
  try {
    std::thread([command, handler = entry.handler, &app, args = std::move(args), shared_respond] {
      (*shared_respond)(run_guarded(command, handler, app, args));
    }).detach();
  } catch (const std::system_error& e) {
    (*shared_respond)(CommandAnswer::error("Failed to start the task of command `" + command +
                                           "`: " + e.what()));
  }
  return Routing::accepted;
}

}  // namespace velk
