/*
 * Turns the page's tableData and locationItems JSON into typed records. read_table_row reads each
 * element, read_table_data walks the array, and read_mapping_rows then turns four fields into text
 * with get_string. Location switches are filled through the member pointers that
 * location_item_fields supplies.
 */
#include "main/commands/page_records.hpp"

#include <charconv>
#include <sstream>

#include "common/json_text.hpp"

namespace velk {

namespace {

struct TableRowField {
  std::string_view key;
  nlohmann::json TableRow::*member;
};

// The order here is the positional order of the array form: element 0 goes to id, element 1 to
// label, and so on.
constexpr std::array<TableRowField, 8> kTableRowFields{{
    {"id", &TableRow::id},
    {"label", &TableRow::label},
    {"excelColumn", &TableRow::excel_column},
    {"value", &TableRow::value},
    {"mandatory", &TableRow::mandatory},
    {"editorType", &TableRow::editor_type},
    {"editorValues", &TableRow::editor_values},
    {"type", &TableRow::type},
}};

}  // namespace

Result<TableRow> read_table_row(const nlohmann::json& value) {
  TableRow row;
  if (value.is_object()) {
    for (const auto& field : kTableRowFields) {
      auto found = value.find(std::string(field.key));
      // Every value is copied whatever its kind, and a key that is absent leaves its field null.
      if (found != value.end()) row.*field.member = *found;
    }
    return row;
  }
  if (value.is_array()) {
    if (value.size() > kTableRowFields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected at most 8 elements");
    // A shorter array fills only the leading fields. For example, [7, "Name"] sets id and label
    // and leaves the other six null.
    for (std::size_t i = 0; i < value.size(); ++i) row.*kTableRowFields[i].member = value[i];
    return row;
  }
  return fail("expected a TableRow object or array, found " + json_kind_name(value));
}

Result<std::vector<TableRow>> read_table_data(const nlohmann::json& value) {
  if (!value.is_array()) return fail("expected an array of TableRow, found " + json_kind_name(value));
  std::vector<TableRow> rows;
  rows.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto row = read_table_row(value[i]);
    // The index prefix tells which element failed, e.g. "row 3: expected a TableRow object or
    // array, found a string".
    if (!row.ok()) return fail("row " + std::to_string(i) + ": " + row.error());
    rows.push_back(std::move(row).value());
  }
  return rows;
}

Result<std::vector<MappingRow>> read_mapping_rows(const nlohmann::json& value) {
  auto table = read_table_data(value);
  if (!table) return std::move(table).take_error();
  std::vector<MappingRow> rows;
  rows.reserve(table->size());
  for (const TableRow& row : *table)
    rows.push_back({get_string(row.label), get_string(row.excel_column), get_string(row.value), get_string(row.type)});
  return rows;
}

Result<LocationItems> read_location_items(const nlohmann::json& value) {
  const auto& fields = location_item_fields();
  LocationItems items;
  if (value.is_object()) {
    // A present key of the wrong kind is reported before a missing one, as
    // the members are read before the record is checked for completeness.
    for (const auto& field : fields) {
      auto found = value.find(std::string(field.key));
      if (found == value.end()) continue;
      // A key that is present with null counts as mistyped ("found null"), not as missing.
      if (!found->is_boolean())
        return fail("field `" + std::string(field.key) + "`: expected a boolean, found " + json_kind_name(*found));
      items.*field.member = found->get<bool>();
    }
    for (const auto& field : fields)
      if (!value.contains(std::string(field.key))) return fail("missing field `" + std::string(field.key) + "`");
    return items;
  }
  if (value.is_array()) {
    // The array form is positional, so its length must equal the field count exactly. Unlike a
    // mapping row, a shorter array is refused.
    if (value.size() != fields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected 14 booleans");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!value[i].is_boolean())
        return fail("element " + std::to_string(i) + ": expected a boolean, found " + json_kind_name(value[i]));
      items.*fields[i].member = value[i].get<bool>();
    }
    return items;
  }
  return fail("expected a LocationItems object or array, found " + json_kind_name(value));
}

std::string get_string(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::string: return value.get<std::string>();
    // Numbers, arrays and objects all go to the compact JSON writer, so 5 becomes "5" and [1,2]
    // becomes "[1,2]".
    default: return compact_json(value);
  }
}

}  // namespace velk
