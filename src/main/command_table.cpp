#include "main/command_table.hpp"

#include "main/admin_password.hpp"
#include "main/column_catalogue.hpp"
#include "main/command_args.hpp"
#include "main/file_commands.hpp"

namespace velk {

namespace {

// One line per command: its name, its thread, the function, and the decoder
// of each JSON key in decoding order. A command that is not listed is
// answered as unknown.
CommandTable build_command_table() {
  using args::bytes;
  using args::text;
  constexpr auto main = CommandThread::main;
  CommandTable table;

  table.add("write_file", main, [](AppHandle&, std::string path, std::vector<std::uint8_t> contents) {
    return write_file(path, contents);
  }, text("path"), bytes("contents"));
  table.add("read_text_file", main, [](AppHandle&, std::string path) {
    return read_text_file(path);
  }, text("path"));
  table.add("load_velk_columns", main, load_velk_columns);
  table.add("check_admin_password_exists", main, check_admin_password_exists);
  table.add("set_admin_password", main, set_admin_password, text("password"));
  table.add("verify_admin_password", main, verify_admin_password, text("password"));
  table.add("reset_admin_password", main, reset_admin_password);

  return table;
}

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table = build_command_table();
  return table;
}

Routing command_router(AppHandle& app, std::string_view name, nlohmann::json args, Responder respond) {
  return command_table().route(app, name, std::move(args), std::move(respond));
}

}  // namespace velk
