// The passes share the rows out among threads: whatever the number, the
// errors, the progress events, the repairs, what the scripts print and where
// a failing repair stops are those of one thread going row after row (and,
// for the silent rules, rule after rule).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rules_fixture.hpp"
#include "support/fake_app.hpp"

namespace velk::test {
namespace {

struct Outcome {
  std::vector<ValidationError> errors;
  std::vector<int> progress;
  std::vector<DataRow> rows;  ///< after the silent repairs
  std::string silent_result;  ///< "ok" or the failure text
  std::string printed;
  std::string warnings;
};

Outcome run(DataValidator& validator, const std::vector<DataRow>& rows, unsigned threads) {
  validator.set_worker_threads(threads);
  FakeAppHandle app;
  Outcome out;
  out.rows = rows;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  out.errors = validator.validate_data(rows, &app);
  const auto silent = validator.apply_silent_repairs(out.rows);
  std::fflush(stdout);
  out.printed = ::testing::internal::GetCapturedStdout();
  out.warnings = ::testing::internal::GetCapturedStderr();
  out.silent_result = silent.ok() ? "ok" : silent.error();
  for (const auto& payload : app.payloads("validation-progress")) out.progress.push_back(payload.get<int>());
  return out;
}

void expect_same(const Outcome& one, const Outcome& many, unsigned threads) {
  EXPECT_EQ(many.errors, one.errors) << threads << " threads";
  EXPECT_EQ(many.progress, one.progress) << threads << " threads";
  EXPECT_EQ(many.rows, one.rows) << threads << " threads";
  EXPECT_EQ(many.silent_result, one.silent_result) << threads << " threads";
  EXPECT_EQ(many.printed, one.printed) << threads << " threads";
  EXPECT_EQ(many.warnings, one.warnings) << threads << " threads";
}

class SharedOutPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_
        .rule({.column = "n", .error = "print('check', value) return value % 7 == 0", .error_code = "E1"})
        .rule({.column = "d", .error = "is_valid_date(value_str)", .error_code = "E2"})
        .rule({.column = "n", .error = "value % 11 == 0 and value_str", .error_code = "E3"})
        .rule({.column = "*", .error = "value_str:find('x', 1, true) ~= nil", .error_code = "W004"})
        // Silent rules: S2 sees what S1 wrote, and fails on row 600; S3
        // would print and fail earlier in the rows, but comes later.
        .rule({.column = "n", .error = "print('s1', value_str) return value % 5 == 0", .error_code = "S1",
               .error_type = "", .repair_script = "value_str .. 's'"})
        .rule({.column = "m", .error = "string.find(n, 's', 1, true) ~= nil", .error_code = "S2", .error_type = "",
               .repair_script = "n == '600s' and current_date or ('after ' .. n)"})
        .rule({.column = "n", .error = "print('s3', value_str) return value_str == '13'", .error_code = "S3",
               .error_type = "", .repair_script = "max_length"})
        .rule({.column = "late", .error = "true", .error_code = "S4", .error_type = "", .repair_script = "'late'"});
    validator_ = fixture_.load();
  }

  std::vector<DataRow> rows(bool with_repaired_columns) const {
    std::vector<DataRow> out;
    for (int i = 0; i < 700; ++i) {
      DataRow row = make_({{"n", std::to_string(i)},
                           {"d", i % 3 == 0 ? "20230231" : "2024010" + std::to_string(1 + i % 9)},
                           {"x", i % 13 == 0 ? "x" : "-"}});
      if (with_repaired_columns) {
        row.set("m", "");
        row.set("late", "");
      }
      out.push_back(std::move(row));
    }
    return out;
  }

  RulesFixture fixture_;
  std::unique_ptr<DataValidator> validator_;
  RowMaker make_;
};

TEST_F(SharedOutPasses, AnyNumberOfThreadsGivesWhatOneGives) {
  // Without the columns the silent rules write, the repairs add them to the
  // column table, which the passes then do on one thread.
  for (const bool with_repaired_columns : {true, false}) {
    const auto input = rows(with_repaired_columns);
    const Outcome one = run(*validator_, input, 1);
    for (unsigned threads : {2u, 4u, 8u}) expect_same(one, run(*validator_, input, threads), threads);
  }
}

TEST_F(SharedOutPasses, OneThreadGoesRowAfterRowAndSilentRuleAfterRule) {
  const Outcome out = run(*validator_, rows(true), 4);
  // Row after row: the first errors, the first lines.
  ASSERT_GE(out.errors.size(), 4u);
  EXPECT_EQ(out.errors[0].error_code(), "E1");
  EXPECT_EQ(out.errors[0].row, 0u);
  EXPECT_EQ(out.errors[1].error_code(), "E2");
  EXPECT_EQ(out.errors[2].error_code(), "W004");
  EXPECT_EQ(out.errors[2].message(), "（x）message");
  EXPECT_EQ(out.errors[3].row, 3u);
  EXPECT_TRUE(out.printed.starts_with("check\t0\n2023:2:31\ncheck\t1\n2024:1:2\n")) << out.printed.substr(0, 80);
  EXPECT_TRUE(out.warnings.starts_with("Warning: Script error in rule E3: Script result is string, expected boolean\n"))
      << out.warnings.substr(0, 80);
  ASSERT_EQ(out.progress.size(), 71u);
  EXPECT_EQ(out.progress.back(), 100);

  // Rule after rule: S1 on every row, then S2 up to its failure on row 600;
  // S3 and S4 never run.
  EXPECT_EQ(out.silent_result,
            "Failed to execute repair script for rule S2: script:1: Variable not found: current_date");
  for (int i : {0, 5, 595, 600, 695}) {
    EXPECT_EQ(out.rows[i].get_or_empty("n"), std::to_string(i) + "s") << i;
    EXPECT_EQ(out.rows[i].get_or_empty("m"), i < 600 ? "after " + std::to_string(i) + "s" : "") << i;
  }
  EXPECT_EQ(out.rows[13].get_or_empty("late"), "");
  const std::string silent_lines = out.printed.substr(out.printed.find("s1\t0\n"));
  EXPECT_EQ(silent_lines.find("s3"), std::string::npos);
  EXPECT_TRUE(silent_lines.starts_with("s1\t0\ns1\t1\n"));
  EXPECT_TRUE(silent_lines.ends_with("\ns1\t698\ns1\t699\n"));
}

// What the unique and required passes must give, row after row, rule after
// rule, written plainly.
std::vector<ErrorKey> plain_column_passes(const std::vector<DataRow>& rows) {
  std::vector<ErrorKey> keys;
  for (const std::string column : {"id", "code"}) {
    const std::string code = column == "id" ? "U1" : "U2";
    std::map<std::string, std::size_t> first_row;
    std::set<std::size_t> reported;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto cell = rows[i].get(column);
      if (!cell || cell->empty()) continue;
      const auto [slot, inserted] = first_row.emplace(std::string(*cell), i);
      if (inserted) continue;
      if (reported.insert(slot->second).second) keys.push_back({slot->second, column, code});
      keys.push_back({i, column, code});
    }
  }
  for (const std::string column : {"name", "id"})
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].get_or_empty(column).empty()) keys.push_back({i, column, column == "name" ? "R1" : "R2"});
  return keys;
}

// The unique and required passes compare or check rows in parts on all
// threads. Texts repeat near and far (across chunks and parts), one text
// stands in many rows, cells are missing or empty.
TEST(ColumnPasses, AnyNumberOfThreadsGivesWhatOneThreadRowAfterRowGives) {
  RulesFixture fixture;
  fixture.rule({.column = "id", .error_code = "U1", .unique = 1})
      .rule({.column = "name", .error_code = "R1", .required = 1})
      .rule({.column = "code", .error_code = "U2", .unique = 1})
      .rule({.column = "id", .error_code = "R2", .required = 1});
  auto validator = fixture.load();
  RowMaker make;
  std::vector<DataRow> rows;
  for (int i = 0; i < 40000; ++i) {
    const std::string id = i % 997 == 0 ? "far" : std::to_string(i % 30011);
    if (i % 5 == 0) rows.push_back(make({{"code", std::to_string(i * 7 % 9)}}));
    else if (i % 7 == 0) rows.push_back(make({{"id", ""}, {"name", "n"}}));
    else rows.push_back(make({{"id", id}, {"name", i % 3 == 0 ? "" : "n"}, {"code", "c" + std::to_string(i)}}));
  }
  const std::vector<ErrorKey> expected = plain_column_passes(rows);
  ASSERT_GT(expected.size(), 20000u);
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    validator->set_worker_threads(threads);
    std::vector<ValidationError> errors = validator->validate_unique_constraints(rows);
    const auto required = validator->validate_required_fields(rows);
    errors.insert(errors.end(), required.begin(), required.end());
    EXPECT_EQ(keys_of(errors), expected) << threads << " threads";
  }
}

// The evaluators hold the validator they were made for: one moved into
// another place makes them anew, for the passes and for the repairs.
TEST(MovedValidator, MakesItsEvaluatorsAnew) {
  RulesFixture fixture;
  fixture.rule({.column = "n", .error = "value % 3 == 0", .error_code = "E1", .repair_script = "value_str .. 'r'"});
  auto first = fixture.load();
  first->set_worker_threads(3);
  RowMaker make;
  std::vector<DataRow> rows;
  for (int i = 0; i < 300; ++i) rows.push_back(make({{"n", std::to_string(i)}}));
  const auto errors = first->validate_data(rows, nullptr);
  auto repaired = rows;
  ASSERT_TRUE(first->apply_repairs(repaired, errors).ok());
  ASSERT_EQ(errors.size(), 100u);

  DataValidator moved(std::move(*first));
  first.reset();
  EXPECT_EQ(keys_of(moved.validate_data(rows, nullptr)), keys_of(errors));
  auto again = rows;
  ASSERT_TRUE(moved.apply_repairs(again, errors).ok());
  EXPECT_EQ(again, repaired);
}

}  // namespace
}  // namespace velk::test
