// The application's command table: every command the page may call, with its
// thread and the JSON keys it decodes. The shell hands each command message to
// command_router().
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "main/app_handle.hpp"
#include "main/commands/router.hpp"

namespace velk {

/// The table of the application's commands, built once.
const CommandTable& command_table();

/// Serves one command message from the page through command_table(). Answers
/// Routing::unknown for a name no command has; the shell then rejects the call
/// with unknown_command_text(name).
Routing command_router(AppHandle& app, std::string_view name, nlohmann::json args, Responder respond);

}  // namespace velk
