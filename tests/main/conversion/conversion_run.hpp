// A conversion called through the command table as the page calls it: the
// fake application, the output folder, the arguments, and the names of the
// three files a conversion of input stem S leaves there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/commands/page_records.hpp"
#include "support/fake_app.hpp"

namespace velk::test {

/// The page's location switches, all off but 都道府県 when `prefecture`.
inline nlohmann::json location_items(bool prefecture = false) {
  nlohmann::json items = nlohmann::json::object();
  for (const auto& field : location_item_fields()) items[std::string(field.key)] = false;
  items["都道府県"] = prefecture;
  return items;
}

struct ConversionRun {
  FakeAppHandle app;
  std::filesystem::path out_dir = app.root() / "out";
  nlohmann::json args;  ///< everything but selectedFile, which run_input sets

  /// Converts `input` with `args`; the answer, or an error when the command
  /// gave none.
  CommandAnswer run_input(const std::filesystem::path& input) {
    args["selectedFile"] = input.string();
    auto answer = call_command(app, "execute_conversion", args);
    EXPECT_TRUE(answer.has_value()) << "execute_conversion is not registered";
    return answer.value_or(CommandAnswer::error("no answer"));
  }

  std::filesystem::path output(std::string_view stem) const { return file(stem, "_output.xlsx"); }
  std::filesystem::path summary(std::string_view stem) const { return file(stem, "_error_summary.xlsx"); }
  std::filesystem::path log(std::string_view stem) const { return file(stem, "_cleaning_log.tsv"); }

 private:
  std::filesystem::path file(std::string_view stem, std::string_view suffix) const {
    return out_dir / (std::string(stem) + std::string(suffix));
  }
};

}  // namespace velk::test
