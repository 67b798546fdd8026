/*
 * Tests the decoders that turn JSON sent by the page into records. get_string gives the text form
 * of scalars, and read_table_row takes an object or a positional array. read_table_data and
 * read_mapping_rows work over lists of rows, and read_location_items takes an object of named
 * booleans or an array of fourteen. Each test parses page text with page_json and checks the
 * accepted fields or the exact text of a refusal. to_debug_text gives the field order shared by
 * the array form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "common/json_text.hpp"
#include "main/commands/page_records.hpp"
#include "support/page_json.hpp"

namespace velk {
namespace {

using test::page_json;

// One case of GetStringTest: the JSON as sent and the text get_string must give for it.
struct TextFormCase {
  const char* sent;  // the JSON text as the page sends it
  const char* text;  // get_string of the parsed value
};

class GetStringTest : public testing::TestWithParam<TextFormCase> {};

TEST_P(GetStringTest, LaysOutTheValue) {
  EXPECT_EQ(get_string(page_json(GetParam().sent)), GetParam().text) << "sent " << GetParam().sent;
}

// Null gives empty text, booleans give 1 and 0, and strings lose their quotes but keep inner
// spaces. Integers stay exact across the whole unsigned 64-bit range and down to the signed 64-bit
// minimum.
INSTANTIATE_TEST_SUITE_P(
    Scalars, GetStringTest,
    testing::Values(
        TextFormCase{"null", ""}, TextFormCase{"true", "1"}, TextFormCase{"false", "0"},
        TextFormCase{"0", "0"}, TextFormCase{"-12", "-12"}, TextFormCase{"\" 12 \"", " 12 "},
        TextFormCase{"\"コレクションコード\"", "コレクションコード"},
        TextFormCase{"18446744073709551615", "18446744073709551615"},
        TextFormCase{"9223372036854775807", "9223372036854775807"},
        TextFormCase{"-9223372036854775808", "-9223372036854775808"},
        // Beyond 64 bits an integer is read as a floating-point number.
        TextFormCase{"100000000000000000000", "1e20"},
        TextFormCase{"18446744073709551616", "1.8446744073709552e19"},
        TextFormCase{"-9223372036854775809", "-9.223372036854776e18"}));

TEST(ReadTableRow, ObjectFormKeepsTheEightFieldsAndSkipsOthers) {
  // Keys match case-sensitively, so "Label" is skipped like the unknown "defaultValue"; every
  // field not sent stays null.
  auto row = read_table_row(page_json(R"({"label": "コレクションコード", "defaultValue": "x", "Label": 1})"));
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->label, "コレクションコード");
  for (const auto* field : {&row->id, &row->excel_column, &row->value, &row->mandatory, &row->editor_type,
                            &row->editor_values, &row->type})
    EXPECT_TRUE(field->is_null());
  // A null value has the empty text form.
  EXPECT_EQ(get_string(row->value), "");

  // "label" appears twice here; the later value, L2, is the one kept.
  auto full = read_table_row(page_json(R"({"id": 3, "label": "L", "excelColumn": "E", "value": 1.0,
      "mandatory": 1, "editorType": "list", "editorValues": ["a"], "type": "latin1", "label": "L2"})"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->id, 3);
  EXPECT_EQ(full->label, "L2");
  EXPECT_EQ(full->excel_column, "E");
  // A floating-point 1.0 keeps its decimal point in text, unlike the integer 1.
  EXPECT_EQ(get_string(full->value), "1.0");
  EXPECT_EQ(full->editor_type, "list");
  EXPECT_EQ(full->editor_values, nlohmann::json::array({"a"}));
  EXPECT_EQ(full->type, "latin1");
}

TEST(ReadTableRow, ArrayFormFillsFieldsInOrder) {
  // Array elements fill the fields by position, starting with id, label and excel column; fields
  // past the array's end stay null.
  auto short_row = read_table_row(page_json(R"([1, "L", "E"])"));
  ASSERT_TRUE(short_row.ok());
  EXPECT_EQ(short_row->id, 1);
  EXPECT_EQ(short_row->label, "L");
  EXPECT_EQ(short_row->excel_column, "E");
  EXPECT_TRUE(short_row->value.is_null());
  EXPECT_TRUE(short_row->type.is_null());

  // The eighth element lands in type, and an empty array is a valid row with every field null.
  auto eight = read_table_row(page_json(R"([1, 2, 3, 4, 5, 6, 7, "t"])"));
  ASSERT_TRUE(eight.ok());
  EXPECT_EQ(eight->type, "t");
  EXPECT_TRUE(read_table_row(page_json("[]")).ok());

  // More than eight elements is refused, with the count in the message.
  auto nine = read_table_row(page_json("[1, 2, 3, 4, 5, 6, 7, 8, 9]"));
  ASSERT_FALSE(nine.ok());
  EXPECT_EQ(nine.error(), "invalid length 9, expected at most 8 elements");
}

TEST(ReadTableData, RefusesWhatIsNotAListOfRows) {
  // One list may mix the object and array forms of a row.
  EXPECT_EQ(read_table_data(page_json(R"([{"label": "a"}, ["b"]])"))->size(), 2u);
  // Refused: anything not an array, an element that is neither an object nor an array, and a list
  // holding a row that is too long.
  for (const char* bad : {"{}", "\"rows\"", "null", "[1]", "[{}, \"x\"]", "[[1,2,3,4,5,6,7,8,9]]"})
    EXPECT_FALSE(read_table_data(page_json(bad)).ok()) << bad;
}

TEST(ReadMappingRows, HandsOnTheTextFormOfEachFieldTheConversionUses) {
  auto rows = read_mapping_rows(page_json(R"([
      {"id": 7, "label": "個体数", "excelColumn": "数", "value": null, "type": "INT", "editorValues": ["a"]},
      {"label": true, "excelColumn": 12, "value": 2.50, "type": ["x", {"b": 1, "a": 2}]},
      [1, "L", null, {"z": -0}, 1, "list", [], false]])"));
  ASSERT_TRUE(rows.ok()) << rows.error();
  struct Expected {
    const char* label;
    const char* excel_column;
    const char* value;
    const char* type;
  };
  // Row two: true becomes "1", 12 becomes "12", 2.50 becomes "2.5", and a structured type is
  // written compactly with object keys sorted. Row three (array form): the null excel column
  // becomes "", -0 is written as -0.0, and false in the type position becomes "0".
  const Expected expected[] = {
      {"個体数", "数", "", "INT"},
      {"1", "12", "2.5", R"(["x",{"a":2,"b":1}])"},
      {"L", "", R"({"z":-0.0})", "0"},
  };
  ASSERT_EQ(rows->size(), std::size(expected));
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const MappingRow& row = (*rows)[i];
    EXPECT_EQ(row.label, expected[i].label) << "row " << i;
    EXPECT_EQ(row.excel_column, expected[i].excel_column) << "row " << i;
    EXPECT_EQ(row.value, expected[i].value) << "row " << i;
    EXPECT_EQ(row.type, expected[i].type) << "row " << i;
  }

  // A refusal inside the list is prefixed with the zero-based index of the failing row.
  auto refused = read_mapping_rows(page_json(R"([{"label": "a"}, [1, 2, 3, 4, 5, 6, 7, 8, 9]])"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "row 1: invalid length 9, expected at most 8 elements");
}

// An object holding every key named by location_item_fields, each set to the same boolean.
nlohmann::json all_location_keys(bool value) {
  nlohmann::json items = nlohmann::json::object();
  for (const auto& field : location_item_fields()) items[std::string(field.key)] = value;
  return items;
}

TEST(ReadLocationItems, ObjectNeedsEveryKeyAsABoolean) {
  auto items_json = all_location_keys(false);
  // Only these two keys are true. The extra key holds a string, showing unknown keys are skipped
  // without type checks.
  items_json["島"] = true;
  items_json["緯度・経度"] = true;
  items_json["海"] = "extra keys are skipped";
  auto items = read_location_items(items_json);
  ASSERT_TRUE(items.ok()) << items.error();
  LocationItems expected;
  expected.island = true;
  expected.lat_lon = true;
  EXPECT_EQ(*items, expected);

  // Removing a required key is refused, and the message names the missing key.
  auto without_island = all_location_keys(true);
  without_island.erase("島");
  auto missing = read_location_items(without_island);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `島`");

  // Null, a number and the string "true" are each refused as not boolean, and the error names the
  // key.
  for (const nlohmann::json& bad_value : {nlohmann::json(nullptr), nlohmann::json(1), nlohmann::json("true")}) {
    auto mistyped = all_location_keys(true);
    mistyped["島"] = bad_value;
    auto refused = read_location_items(mistyped);
    ASSERT_FALSE(refused.ok()) << bad_value;
    EXPECT_NE(refused.error().find("島"), std::string::npos) << refused.error();
  }
  EXPECT_FALSE(read_location_items(page_json("\"all\"")).ok());
}

TEST(ReadLocationItems, ArrayNeedsExactlyFourteenBooleans) {
  // Position follows the field order: the first element sets continent and the fourteenth sets
  // lat_lon.
  auto fourteen = page_json("[true,false,false,false,false,false,false,false,false,false,false,false,false,true]");
  auto items = read_location_items(fourteen);
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->continent);
  EXPECT_TRUE(items->lat_lon);
  EXPECT_FALSE(items->water_area);

  // Thirteen elements, fifteen elements, or a null among fourteen are all refused.
  auto thirteen = fourteen;
  thirteen.erase(13);
  EXPECT_FALSE(read_location_items(thirteen).ok());
  auto fifteen = fourteen;
  fifteen.push_back(false);
  EXPECT_FALSE(read_location_items(fifteen).ok());
  auto with_null = fourteen;
  with_null[3] = nullptr;
  EXPECT_FALSE(read_location_items(with_null).ok());
}

TEST(LocationItemsDebugText, ListsTheFieldsInOrder) {
  LocationItems items;
  items.water_area = true;
  items.mesh_code = true;
  // Fields appear in declaration order, the same order the array form fills them in.
  EXPECT_EQ(to_debug_text(items),
            "LocationItems { continent: false, water_area: true, island_group: false, island: false, "
            "prefecture: false, municipality: false, detailed_location: false, original_location: false, "
            "min_altitude: false, max_altitude: false, min_depth: false, max_depth: false, mesh_code: true, "
            "lat_lon: false }");
}

}  // namespace
}  // namespace velk
