#include "main/commands/command_table.hpp"

#include <iostream>

#include "main/commands/admin_password.hpp"
#include "main/commands/column_catalogue.hpp"
#include "main/commands/command_args.hpp"
#include "main/commands/excel_columns.hpp"
#include "main/commands/file_commands.hpp"
#include "main/conversion/conversion.hpp"
#include "main/dataset_catalogue.hpp"

namespace velk {

namespace {

// One line per command: its name, its thread, the function, and the decoder
// of each JSON key (or record of keys) in decoding order. A command that is
// not listed is answered as unknown.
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
  table.add("get_excel_columns", main, get_excel_columns, text("path"));
  table.add("get_dataset_list", main, get_dataset_list);
  table.add("get_dataset_info", main, get_dataset_info, text("datasetNumber"));
  table.add("check_admin_password_exists", main, check_admin_password_exists);
  table.add("set_admin_password", main, set_admin_password, text("password"));
  table.add("verify_admin_password", main, verify_admin_password, text("password"));
  table.add("reset_admin_password", main, reset_admin_password);
  // Console lines go to standard output.
  table.add("execute_conversion", CommandThread::worker, [](AppHandle& app, ConversionArguments arguments) {
    return execute_conversion(app, arguments, std::cout);
  }, args::conversion_arguments());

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
