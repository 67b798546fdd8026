// validate_data (wildcards, zero checks, progress), the unique and the
// required pass.
#include <gtest/gtest.h>

#include "rules_fixture.hpp"
#include "support/fake_app.hpp"

namespace velk::test {
namespace {

// Tests validate_data's progress events, the rule ordering and wildcard expansion, and the unique
// and required passes, using validators loaded from rules that RulesFixture declares. Rows come
// from a RowMaker; `rows_of` makes `count` rows whose only cell "c" holds the row index as text,
// so row 1 is the only row where "c" equals 1. Errors are compared as (row, column, code) keys.
// Progress is observed through a FakeAppHandle, which records each emitted payload by event name.
std::vector<DataRow> rows_of(const RowMaker& make, std::size_t count) {
  std::vector<DataRow> rows;
  for (std::size_t i = 0; i < count; ++i) rows.push_back(make({{"c", std::to_string(i)}}));
  return rows;
}

// An event follows row indexes 0, 10, 20 and so on, plus the last row, with the percent truncated
// from (i + 1) / rows × 100. For 15 rows that gives 1/15 → 6, 11/15 → 73 and 15/15 → 100. A single
// row yields one event of 100, not two.
TEST(ValidationProgress, EventsAfterEveryTenthRowAndTheLast) {
  struct Case {
    std::size_t rows;
    std::vector<int> percents;
  };
  const Case cases[] = {{1, {100}}, {15, {6, 73, 100}}, {20, {5, 55, 100}}};
  RulesFixture fixture;
  fixture.rule({.column = "c", .error = "value == 1", .error_code = "E1"});
  auto validator = fixture.load();
  RowMaker make;
  for (const Case& c : cases) {
    FakeAppHandle app;
    const auto rows = rows_of(make, c.rows);
    validator->validate_data(rows, &app);
    std::vector<int> seen;
    for (const auto& payload : app.payloads("validation-progress")) seen.push_back(payload.get<int>());
    EXPECT_EQ(seen, c.percents) << c.rows << " rows";
  }
}

// Needs no rules; only the progress events are observed. The division is done before multiplying
// by 100, and the truncated result can fall one below the exact percent.
TEST(ValidationProgress, QuotientIsTakenBeforeTheProduct) {
  RulesFixture fixture;
  auto validator = fixture.load();
  RowMaker make;
  FakeAppHandle app;
  validator->validate_data(rows_of(make, 300), &app);
  const auto payloads = app.payloads("validation-progress");
  ASSERT_EQ(payloads.size(), 31u);  // rows 0, 10, ..., 290 and 299
  EXPECT_EQ(payloads[17], 56);      // after row 170: 171 / 300 * 100 is just below 57
  EXPECT_EQ(payloads.back(), 100);
}

// Only row 1 fires, so `value == 1` compares the cell "1" as a number. Passing no app handle
// changes nothing but the events.
TEST(ValidationProgress, NoWindowNoEventsSameErrors) {
  RulesFixture fixture;
  fixture.rule({.column = "c", .error = "value == 1", .error_code = "E1"});
  auto validator = fixture.load();
  RowMaker make;
  const auto rows = rows_of(make, 3);
  FakeAppHandle app;
  const auto with = validator->validate_data(rows, &app);
  const auto without = validator->validate_data(rows, nullptr);
  EXPECT_EQ(with, without);
  EXPECT_EQ(keys_of(without), (std::vector<ErrorKey>{{1, "c", "E1"}}));
}

// Errors are ordered by row, then by rule. Row 1 has no "a" cell, yet rule E1 still fires on it.
// The silent rule S1 and the rules with an empty or absent error script yield no key.
TEST(ValidateData, OrderRulesAndSilentRules) {
  RulesFixture fixture;
  fixture.rule({.column = "a", .error = "true", .error_code = "E1"})
      .rule({.column = "b", .error = "value_str == \"x\"", .error_code = "E2"})
      .rule({.column = "a", .error = "true", .error_code = "S1", .error_type = "", .repair_script = "\"z\""})
      .rule({.column = "a", .error = "", .error_code = "E3"})
      .rule({.column = "a", .error_code = "E4"});
  auto validator = fixture.load();
  RowMaker make;
  const std::vector<DataRow> rows = {make({{"a", "1"}, {"b", "x"}}), make({{"b", "y"}})};
  EXPECT_EQ(keys_of(validator->validate_data(rows, nullptr)),
            (std::vector<ErrorKey>{{0, "a", "E1"}, {0, "b", "E2"}, {1, "a", "E1"}}));
}

// Each wildcard rule is run once per column, rule by rule, so all W001 copies come before W003.
// W003 skips "zero" because that column has its own zero rule (Z1). Only "name" exceeds its length
// of 3, so W007 fires only there.
TEST(ValidateData, WildcardCopies) {
  RulesFixture fixture;
  fixture.column("name", "string", 3).column("zero", "numeric").column("plain", "numeric", 0);
  fixture
      .rule({.column = "*", .error = "true", .error_code = "W001", .length = 9, .message = "全角"})
      .rule({.column = "*", .error = "is_zero_string(value)", .error_code = "W003", .message = "零"})
      .rule({.column = "zero", .error = "math.type(value) ~= nil and value <= 0", .error_code = "Z1"})
      .rule({.column = "*", .error = "utf8.len(value_str) > max_length", .error_code = "W007", .message = "長い"});
  auto validator = fixture.load();
  RowMaker make;
  const std::vector<DataRow> rows = {make({{"name", "abcd"}, {"zero", "0"}, {"plain", "0"}})};
  const auto errors = validator->validate_data(rows, nullptr);
  ASSERT_EQ(keys_of(errors), (std::vector<ErrorKey>{{0, "name", "W001"},
                                                    {0, "zero", "W001"},
                                                    {0, "plain", "W001"},
                                                    {0, "plain", "W003"},
                                                    {0, "zero", "Z1"},
                                                    {0, "name", "W007"}}));
  // W001 keeps its message and length; W003 and W007 name the column.
  EXPECT_EQ(errors[0].message(), "全角");
  EXPECT_EQ(errors[0].length(), 9);
  EXPECT_EQ(errors[3].message(), "（plain）零");
  EXPECT_EQ(errors[5].message(), "（name）長い");
  EXPECT_EQ(errors[5].length(), 3);
}

// Column "a" has a rule testing for zero, so W003 skips it even though that rule is silent.
// Without that rule, both columns are reported.
TEST(ValidateData, W003ChecksEveryColumnWithoutZeroRules) {
  RulesFixture fixture;
  fixture.rule({.column = "*", .error = "is_zero_string(value)", .error_code = "W003"})
      .rule({.column = "a", .error = "value == 0", .error_code = "E1", .error_type = ""});
  auto validator = fixture.load();
  RowMaker make;
  const std::vector<DataRow> rows = {make({{"a", "0"}, {"b", "0"}})};
  // A zero rule counts even when it is silent.
  EXPECT_EQ(keys_of(validator->validate_data(rows, nullptr)), (std::vector<ErrorKey>{{0, "b", "W003"}}));

  RulesFixture plain;
  plain.rule({.column = "*", .error = "is_zero_string(value)", .error_code = "W003"});
  EXPECT_EQ(keys_of(plain.load()->validate_data(rows, nullptr)),
            (std::vector<ErrorKey>{{0, "a", "W003"}, {0, "b", "W003"}}));
}

// A wildcard copy cannot see its own column as a variable. The copies on "a" and "b" therefore
// fail with script warnings and report nothing, while the copy on "c" sees both.
TEST(ValidateData, WildcardScopeHidesTheColumnItRunsOn) {
  RulesFixture fixture;
  fixture.rule({.column = "*", .error = "a ~= nil and b ~= nil", .error_code = "W009"});
  auto validator = fixture.load();
  RowMaker make;
  const std::vector<DataRow> rows = {make({{"a", "1"}, {"b", "2"}, {"c", "3"}})};
  ::testing::internal::CaptureStderr();
  const auto errors = validator->validate_data(rows, nullptr);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(keys_of(errors), (std::vector<ErrorKey>{{0, "c", "W009"}}));
  EXPECT_EQ(warnings,
            "Warning: Script error in rule W009: script:1: Variable not found: a\n"
            "Warning: Script error in rule W009: script:1: Variable not found: b\n");
}

// Only rules with unique set to 1 and a named column apply. Values match exactly, so "a" and "A "
// differ from "A", and empty or missing cells are not counted. Each row of the repeated value,
// including the first, is reported once: rows 0, 2 and 3.
TEST(UniquePass, RepeatsReportTheFirstRowOnce) {
  RulesFixture fixture;
  fixture.rule({.column = "id", .error_code = "U1", .unique = 1})
      .rule({.column = "*", .error_code = "U2", .unique = 1})
      .rule({.column = "id", .error_code = "U3", .unique = 2});
  auto validator = fixture.load();
  RowMaker make;
  const std::vector<DataRow> rows = {make({{"id", "A"}}),  make({{"id", "B"}}), make({{"id", "A"}}),
                                     make({{"id", "A"}}),  make({{"id", "a"}}), make({{"id", "A "}}),
                                     make({{"id", ""}}),   make({{"id", ""}}),  make({})};
  EXPECT_EQ(keys_of(validator->validate_unique_constraints(rows)),
            (std::vector<ErrorKey>{{0, "id", "U1"}, {2, "id", "U1"}, {3, "id", "U1"}}));
}

// Required 1 fails on a missing or empty cell but not on a space, whatever the error script. The
// wildcard rule reports column "*" on every row, and its keys follow the named rule's keys.
TEST(RequiredPass, MissingAndEmptyCellsButNotBlanks) {
  RulesFixture fixture;
  fixture.rule({.column = "name", .error_code = "R1", .required = 1})
      .rule({.column = "name", .error = "false", .error_code = "R2", .required = 1})
      .rule({.column = "name", .error_code = "R3", .required = 0})
      .rule({.column = "*", .error_code = "R4", .required = 1});
  auto validator = fixture.load();
  RowMaker make;
  const std::vector<DataRow> rows = {make({{"name", "x"}}), make({}), make({{"name", ""}}),
                                     make({{"name", " "}})};
  EXPECT_EQ(keys_of(validator->validate_required_fields(rows)),
            (std::vector<ErrorKey>{{1, "name", "R1"},
                                   {2, "name", "R1"},
                                   {0, "*", "R4"},
                                   {1, "*", "R4"},
                                   {2, "*", "R4"},
                                   {3, "*", "R4"}}));
}

// A default-constructed validator has no rules, so every pass returns nothing.
TEST(Passes, FreshValidatorReportsNothing) {
  DataValidator validator;
  RowMaker make;
  const std::vector<DataRow> rows = {make({{"a", "0"}})};
  EXPECT_TRUE(validator.validate_data(rows, nullptr).empty());
  EXPECT_TRUE(validator.validate_unique_constraints(rows).empty());
  EXPECT_TRUE(validator.validate_required_fields(rows).empty());
}

}  // namespace
}  // namespace velk::test
