/*
 * Turns each row of the velk_columns query into a JSON object and joins them, in id order, into
 * one compact JSON array text. column_definition reads and checks the six columns of one row.
 * read_velk_columns drives the row loop and writes out the result. load_velk_columns first
 * resolves the cached database path and hands it on.
 */
#include "main/commands/column_catalogue.hpp"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "data_validator/rules_database.hpp"
#include "main/rules_db_cache.hpp"

namespace velk {

namespace {

// Positions in this select list are the indexes column_definition reads: 0 name, 1 mandatory, 2
// editor, and 3 to 5 the nullable texts.
constexpr const char* kColumnsQuery =
    "SELECT name, mandatory, editor, editor_values, type, default_value FROM velk_columns ORDER BY id";

Result<nlohmann::json> column_definition(const RulesRow& row) {
  auto name = row.text(0);
  VELK_TRY(name);
  auto mandatory = row.integer(1);
  VELK_TRY(mandatory);
  // The stored integer is 64-bit but the page gets a 32-bit value, so a value outside that range,
  // such as 3000000000, fails here instead of being cut by the cast below.
  if (*mandatory < std::numeric_limits<std::int32_t>::min() || *mandatory > std::numeric_limits<std::int32_t>::max())
    return fail("Integer " + std::to_string(*mandatory) + " out of range at index 1");
  auto editor = row.text(2);
  VELK_TRY(editor);
  auto editor_values = row.optional_text(3);
  VELK_TRY(editor_values);
  auto type = row.optional_text(4);
  VELK_TRY(type);
  auto default_value = row.optional_text(5);
  VELK_TRY(default_value);

  // A JSON object keeps its keys in byte order, which is the order the page
  // receives them in.
  nlohmann::json definition = nlohmann::json::object();
  definition["name"] = std::move(*name);
  definition["mandatory"] = static_cast<std::int32_t>(*mandatory);
  definition["editor"] = std::move(*editor);
  if (*editor_values) {
    // Choices that are not valid JSON are left out without a word.
    if (auto values = parse_json_text(**editor_values); values.ok()) definition["values"] = std::move(*values);
  }
  if (*type) definition["type"] = std::move(**type);
  if (*default_value) definition["default"] = std::move(**default_value);
  return definition;
}

}  // namespace

Result<std::string> read_velk_columns(const std::filesystem::path& db_path) {
  // This starts as an empty array, so a table with no rows answers "[]".
  nlohmann::json columns = nlohmann::json::array();
  auto read = for_each_rules_row(db_path.string(), kColumnsQuery, {"Failed to query: {}", "Failed to process row: {}"},
                                 [&](const RulesRow& row) -> Result<void> {
                                   auto definition = column_definition(row);
                                   VELK_TRY(definition);
                                   columns.push_back(std::move(*definition));
                                   return {};
                                 });
  VELK_TRY(read);
  return compact_json(columns);
}

Result<std::string> load_velk_columns(AppHandle& app) {
  auto db_path = get_db_cache_path(app);
  VELK_TRY(db_path);
  return read_velk_columns(*db_path);
}

}  // namespace velk
