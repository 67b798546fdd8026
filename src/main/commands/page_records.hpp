// The records the page sends with a conversion: the rows of the column
// mapping (`tableData`) and the red-list locality switches (`locationItems`),
// and `get_string`, the one rule that turns a mapping value into cell text.
// The conversion gets its mapping rows with that rule already applied
// (read_mapping_rows), so JSON values go no further than this layer.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "main/conversion/conversion_arguments.hpp"
#include "main/conversion/location_items.hpp"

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

/// Reads `tableData` as the conversion takes it: read_table_data, then the
/// label, input column, fixed value and type of every row in their text
/// forms (get_string). Errors: read_table_data's.
Result<std::vector<MappingRow>> read_mapping_rows(const nlohmann::json& value);

/// Reads the switches from an object holding all fourteen keys, each a JSON
/// boolean (other keys skipped), or from an array of exactly fourteen
/// booleans. The error text names the first missing or mistyped key.
Result<LocationItems> read_location_items(const nlohmann::json& value);

/// The text form of a mapping value: null "", true "1", false "0", an integer
/// its digits, another number its shortest round-trip digits ("1.0", "1e16",
/// "0.00001", "1.5e-7"), a text itself, an array or object its compact JSON
/// text with object keys in byte order. Never fails.
std::string get_string(const nlohmann::json& value);

}  // namespace velk
