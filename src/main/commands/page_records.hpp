// The records the page sends with a conversion: the rows of the column
// mapping (`tableData`) and the red-list locality switches (`locationItems`),
// and `get_string`, the one rule that turns a mapping value into cell text.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace velk {

/// One row of the column mapping. Every field keeps the JSON value the page
/// sent (any kind); a field the page left out is null.
struct TableRow {
  nlohmann::json id;
  nlohmann::json label;          // the output column's standard name
  nlohmann::json excel_column;   // the input header that feeds it ("excelColumn")
  nlohmann::json value;          // a fixed value that overrides the input
  nlohmann::json mandatory;
  nlohmann::json editor_type;    // "editorType"
  nlohmann::json editor_values;  // "editorValues"
  nlohmann::json type;           // the cleaning type
};

/// Reads a mapping row from an object (the eight keys, others skipped) or from
/// an array of at most eight values in field order. The error text says what
/// is wrong, e.g. "invalid length 9, expected at most 8 elements".
Result<TableRow> read_table_row(const nlohmann::json& value);

/// Reads `tableData`: an array whose every element is a mapping row.
Result<std::vector<TableRow>> read_table_data(const nlohmann::json& value);

/// The fourteen locality switches: true blanks that locality item in the
/// converted workbook for rows that match the red list.
struct LocationItems {
  bool continent = false;          // "大陸"
  bool water_area = false;         // "水域"
  bool island_group = false;       // "島群"
  bool island = false;             // "島"
  bool prefecture = false;         // "都道府県"
  bool municipality = false;       // "郡・市区町村"
  bool detailed_location = false;  // "詳細地名"
  bool original_location = false;  // "地名オリジナル表記"
  bool min_altitude = false;       // "最低海抜"
  bool max_altitude = false;       // "最高海抜"
  bool min_depth = false;          // "最浅水深"
  bool max_depth = false;          // "最深水深"
  bool mesh_code = false;          // "メッシュコード"
  bool lat_lon = false;            // "緯度・経度"

  bool operator==(const LocationItems&) const = default;
};

/// One switch of LocationItems: its field name, its JSON key (the page's
/// label) and where it lives in the record.
struct LocationItemField {
  std::string_view name;
  std::string_view key;
  bool LocationItems::*member;
};

/// The fourteen switches in field order.
const std::array<LocationItemField, 14>& location_item_fields();

/// Reads the switches from an object holding all fourteen keys, each a JSON
/// boolean (other keys skipped), or from an array of exactly fourteen
/// booleans. The error text names the first missing or mistyped key.
Result<LocationItems> read_location_items(const nlohmann::json& value);

/// The diagnostic form printed by the conversion:
/// "LocationItems { continent: false, water_area: true, ... lat_lon: false }".
std::string to_debug_text(const LocationItems& items);
std::ostream& operator<<(std::ostream& out, const LocationItems& items);

/// The text form of a mapping value: null "", true "1", false "0", an integer
/// its digits, another number its shortest round-trip digits ("1.0", "1e16",
/// "0.00001", "1.5e-7"), a text itself, an array or object its compact JSON
/// text with object keys in byte order. Never fails.
std::string get_string(const nlohmann::json& value);

}  // namespace velk
