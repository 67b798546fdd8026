// A command message from the page: its JSON text parsed as the shell parses
// it, then routed through a command table with the application's argument
// decoders (the keys of write_file and execute_conversion, in their decoding
// order). The commands here only take their arguments apart as the real ones
// begin (argument lines, output paths) and touch no file. Every call must be
// answered exactly once. The page-boundary JSON parser and the compact writer
// get the same text: what the writer writes must parse back to itself.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "main/commands/command_args.hpp"
#include "main/commands/router.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "support/fuzz_app.hpp"
#include "support/require.hpp"

namespace {

class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

velk::Result<std::string> take_conversion_arguments(velk::AppHandle&, velk::ConversionArguments args) {
  static NullBuffer null_buffer;
  static std::ostream quiet(&null_buffer);
  velk::print_argument_lines(args, quiet);
  return velk::conversion_paths(args).output.string();
}

const velk::CommandTable& decoding_table() {
  static const velk::CommandTable table = [] {
    using namespace velk::args;
    velk::CommandTable built;
    built.add("write_file", velk::CommandThread::main,
              [](velk::AppHandle&, std::string path, std::vector<std::uint8_t> contents) {
                return velk::Result<std::size_t>(path.size() + contents.size());
              },
              text("path"), bytes("contents"));
    built.add("execute_conversion", velk::CommandThread::main, take_conversion_arguments, conversion_arguments());
    return built;
  }();
  return table;
}

void route_message(const nlohmann::json& message) {
  static velk::fuzz::FuzzApp app;
  const nlohmann::json args = message.is_object() ? message.value("args", message) : message;
  for (const char* command : {"write_file", "execute_conversion"}) {
    int answers = 0;
    (void)decoding_table().route(app, command, args, [&](velk::CommandAnswer) { ++answers; });
    velk::fuzz::require(answers == 1, "a command call was not answered exactly once");
  }
}

void write_and_parse_back(std::string_view text) {
  auto value = velk::parse_json_text(text);
  if (!value) return;
  const std::string written = velk::compact_json(*value);
  auto again = velk::parse_json_text(written);
  velk::fuzz::require(again.ok() && velk::compact_json(*again) == written, "compact JSON does not parse back to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_discarded()) route_message(message);
  write_and_parse_back(text);
  return 0;
}
