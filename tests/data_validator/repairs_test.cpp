// The reported and the silent repairs.
#include <gtest/gtest.h>

#include "rules_fixture.hpp"

namespace velk::test {
namespace {

// Tests apply_repairs, which mends each reported ValidationError in order with the repair script
// of the first rule carrying that error's code, and apply_silent_repairs, which runs rules over
// every row and rewrites the cells their checks pick. Each test writes rules through RulesFixture,
// loads a DataValidator, builds rows with RowMaker, and then checks both the returned Result and
// the rows left behind. error_for fills in only the code, column and row of an error, since those
// are the fields the repairs need. Two tests pin the repair scope, which is the same for
// execute_repair_script alone as for a repair inside apply_repairs.
ValidationError error_for(std::string code, std::string column, std::size_t row) {
  ErrorTexts texts;
  texts.error_code = std::move(code);
  texts.column = std::move(column);
  return ValidationError(std::move(texts), row);
}

TEST(ApplyRepairs, RepairsTheErrorsCellsWithTheFirstRuleOfTheCode) {
  RulesFixture fixture;
  // Both E1 rules have repair scripts, but the expected row takes only the first, which is picked
  // by code while the error picks the cell. Applied twice to a: "x" becomes "x!" and then "x!!",
  // because the second repair reads the first one's result.
  fixture.rule({.column = "a", .error_code = "E1", .repair_script = "value_str .. \"!\""})
      .rule({.column = "b", .error_code = "E1", .repair_script = "\"second rule\""})
      .rule({.column = "a", .error_code = "E2"})
      .rule({.column = "a", .error_code = "E3", .repair_script = "12"})
      .rule({.column = "a", .error_code = "E4", .repair_script = "value * 1.0"})
      .rule({.column = "*", .error_code = "W4", .repair_script = "value_str .. \"|\" .. b"});
  // The W4 rule's column is "*", so value_str is empty, and b, the error's column, is still read
  // as an ordinary cell: "" .. "|" .. "q" gives "|q".
  auto validator = fixture.load();
  RowMaker make;
  std::vector<DataRow> rows = {make({{"a", "x"}, {"b", "y"}}), make({{"a", "1500"}, {"b", "q"}})};
  const std::vector<ValidationError> errors = {
      error_for("E1", "a", 0), error_for("E1", "a", 0),  // twice: from the first result
      error_for("E2", "a", 0),                           // no repair script
      error_for("E3", "new", 0),                         // adds the column
      error_for("E4", "a", 1),
      error_for("W4", "b", 1),                           // wildcard: value is "", b is in the scope
  };
  // E2 has no repair script, so that error is skipped and does not fail the call.
  ASSERT_TRUE(validator->apply_repairs(rows, errors).ok());
  // E3 names a column the row lacks, so the repair adds "new". The integer result 12 is stored as
  // the text "12".
  EXPECT_EQ(rows[0], make({{"a", "x!!"}, {"b", "y"}, {"new", "12"}}));
  // Cell "1500" reaches the script as the integer 1500. Multiplying by 1.0 makes it a float, which
  // is stored as "1500.0".
  EXPECT_EQ(rows[1], make({{"a", "1500.0"}, {"b", "|q"}}));
}

TEST(ApplyRepairs, UnknownCodeStopsAfterEarlierRepairs) {
  RulesFixture fixture;
  fixture.rule({.column = "a", .error_code = "E1", .repair_script = "\"fixed\""});
  auto validator = fixture.load();
  RowMaker make;
  std::vector<DataRow> rows = {make({{"a", "x"}}), make({{"a", "y"}})};
  // Errors run in list order. Row 0 is repaired first, E9 has no rule and stops the call, and the
  // later E1 for row 1 never runs.
  const auto result = validator->apply_repairs(
      rows, {error_for("E1", "a", 0), error_for("E9", "a", 1), error_for("E1", "a", 1)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Rule not found for error code: E9");
  // Repairs made before the failure stay in the rows and are not rolled back.
  EXPECT_EQ(rows[0].get_or_empty("a"), "fixed");
  EXPECT_EQ(rows[1].get_or_empty("a"), "y");
}

TEST(ApplyRepairs, ErrorsBeyondTheRowsAreRefused) {
  RulesFixture fixture;
  fixture.rule({.column = "a", .error_code = "E1", .repair_script = "\"fixed\""});
  auto validator = fixture.load();
  RowMaker make;
  std::vector<DataRow> rows = {make({{"a", "x"}})};
  // Row index 1 is past the single row, so the second error fails, but only after the first error
  // has repaired row 0.
  const auto result = validator->apply_repairs(rows, {error_for("E1", "a", 0), error_for("E1", "a", 1)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Row index out of range for error code: E1");
  EXPECT_EQ(rows[0].get_or_empty("a"), "fixed");
}

// The repair scope is the same whether a repair runs alone
// (execute_repair_script) or mends a reported error.
TEST(ApplyRepairs, RepairScopeHasNoCheckEntries) {
  struct Case {
    const char* script;
    const char* text;
  };
  // current_date, max_length and latitude are entries of the check scope, and none of them is in
  // the repair scope. The rule's own column a is not there by name either. error("no") shows that
  // a script's own error gets the same prefix.
  const Case cases[] = {
      {"current_date", "Failed to execute repair script for rule E1: script:1: Variable not found: current_date"},
      {"max_length", "Failed to execute repair script for rule E1: script:1: Variable not found: max_length"},
      {"latitude", "Failed to execute repair script for rule E1: script:1: Variable not found: latitude"},
      {"a", "Failed to execute repair script for rule E1: script:1: Variable not found: a"},
      {"error(\"no\")", "Failed to execute repair script for rule E1: script:1: no"},
  };
  for (const Case& c : cases) {
    RulesFixture fixture;
    // length 4 would give max_length in a check, so its absence here comes from the scope and not
    // from a missing length.
    fixture.rule({.column = "a", .error_code = "E1", .repair_script = c.script, .length = 4});
    auto validator = fixture.load();
    RowMaker make;
    // The 緯度（十進数表記） cell would supply latitude to a check, yet the repair script still cannot see
    // latitude.
    std::vector<DataRow> rows = {make({{"a", "x"}, {"緯度（十進数表記）", "35"}})};
    const auto alone = validator->execute_repair_script(rows[0], validator->rules()[0], c.script);
    ASSERT_FALSE(alone.ok()) << c.script;
    EXPECT_EQ(alone.error(), c.text);
    const auto result = validator->apply_repairs(rows, {error_for("E1", "a", 0)});
    ASSERT_FALSE(result.ok()) << c.script;
    EXPECT_EQ(result.error(), c.text);
    // A failed repair leaves the cell unchanged.
    EXPECT_EQ(rows[0].get_or_empty("a"), "x");
  }
}

TEST(ApplyRepairs, RepairScopeGivesTheLaterEntryOfASharedName) {
  // A cell named like a rule entry comes later and wins, however the script
  // names it (scripts that build names at run time may read any entry).
  struct Case {
    const char* script;
    const char* repaired;
  };
  // A cell named "value" is added after the rule's value and so wins, while value_str still gives
  // the rule's cell "7". b is the integer 2, so b + 1 is 3. "2" .. "7" gives "27", and "7" .. "2"
  // gives "72". The names built at run time resolve to the same entries.
  const Case cases[] = {
      {"value", "from cell"},
      {"value_str", "7"},
      {"b + 1", "3"},
      {"_ENV[\"b\"] .. value_str", "27"},
      {"_ENV[(\"val\" .. \"ue\")]", "from cell"},
      {"_ENV[(\"val\" .. \"ue_str\")] .. b", "72"},
  };
  for (const Case& c : cases) {
    RulesFixture fixture;
    fixture.rule({.column = "a", .error_code = "E1", .repair_script = c.script});
    auto validator = fixture.load();
    RowMaker make;
    std::vector<DataRow> rows = {make({{"a", "7"}, {"value", "from cell"}, {"b", "2"}})};
    const auto alone = validator->execute_repair_script(rows[0], validator->rules()[0], c.script);
    ASSERT_TRUE(alone.ok()) << alone.error();
    EXPECT_EQ(*alone, c.repaired) << c.script;
    ASSERT_TRUE(validator->apply_repairs(rows, {error_for("E1", "a", 0)}).ok()) << c.script;
    // The stored cell equals what execute_repair_script returned alone, so both paths build the
    // same scope.
    EXPECT_EQ(rows[0].get_or_empty("a"), c.repaired) << c.script;
  }
}

TEST(SilentRepairs, ChangeOnlyTheRowsTheirCheckPicks) {
  RulesFixture fixture;
  // Rules run in key order, so S2 sees S1's changes. S3 matches every row but has an empty repair
  // script and changes nothing. E1 also matches every row, yet no cell becomes "reported", so
  // apply_silent_repairs leaves that rule alone.
  fixture
      .rule({.column = "n", .error = "value == 2 or value == 5", .error_code = "S1", .error_type = "",
             .repair_script = "value_str .. \"x\""})
      // sees the first rule's results
      .rule({.column = "m", .error = "n ~= nil and string.find(n, \"x\") ~= nil", .error_code = "S2",
             .error_type = "", .repair_script = "\"after \" .. n"})
      .rule({.column = "n", .error = "true", .error_code = "S3", .error_type = "", .repair_script = ""})
      .rule({.column = "n", .error = "true", .error_code = "E1", .repair_script = "\"reported\""});
  auto validator = fixture.load();
  RowMaker make;
  std::vector<DataRow> rows;
  // Cells "0" to "6" become integers in the scope, so S1's check value == 2 or value == 5 picks
  // rows 2 and 5.
  for (int i = 0; i < 7; ++i) rows.push_back(make({{"n", std::to_string(i)}}));
  ASSERT_TRUE(validator->apply_silent_repairs(rows).ok());
  for (int i = 0; i < 7; ++i) {
    const bool picked = i == 2 || i == 5;
    EXPECT_EQ(rows[i].get_or_empty("n"), std::to_string(i) + (picked ? "x" : "")) << i;
    // m is created only in the rows where S1 appended "x" to n, for example row 2 gets "after 2x".
    // Every other row gets no m at all.
    EXPECT_EQ(rows[i].get("m"), picked ? std::optional<std::string_view>("after " + std::to_string(i) + "x")
                                       : std::nullopt)
        << i;
  }
}

TEST(SilentRepairs, FailingCheckWarnsFailingRepairStops) {
  RulesFixture fixture;
  // S1's check returns a string and S2's repair reads current_date, which the repair scope lacks.
  fixture.rule({.column = "n", .error = "value_str", .error_code = "S1", .error_type = "", .repair_script = "\"a\""})
      .rule({.column = "n", .error = "true", .error_code = "S2", .error_type = "", .repair_script = "current_date"});
  auto validator = fixture.load();
  RowMaker make;
  std::vector<DataRow> rows = {make({{"n", "1"}})};
  ::testing::internal::CaptureStderr();
  const auto result = validator->apply_silent_repairs(rows);
  // A check that does not give a boolean only prints a warning and counts as no match, so
  // processing goes on to S2.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: Script error in rule S1: Script result is string, expected boolean\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to execute repair script for rule S2: script:1: Variable not found: current_date");
  // S2's failing repair stops the call with its error, and S1 never matched, so n is still "1".
  EXPECT_EQ(rows[0].get_or_empty("n"), "1");
}

}  // namespace
}  // namespace velk::test
