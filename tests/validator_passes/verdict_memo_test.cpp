// Verdicts remembered by cell text: a pass over rows whose texts repeat
// finds, prints and warns exactly what judging every row afresh does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data_validator/verdict_memo.hpp"
#include "rules_fixture.hpp"

namespace velk::test {
namespace {

struct Judged {
  std::vector<ErrorKey> errors;
  std::string printed;
  std::string warnings;
};

template <class Run>
Judged judged(Run&& run) {
  Judged out;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run(out.errors);
  std::fflush(stdout);
  out.printed = ::testing::internal::GetCapturedStdout();
  out.warnings = ::testing::internal::GetCapturedStderr();
  return out;
}

TEST(RememberedVerdicts, RowsWithRepeatingTextsGetWhatEachRowAloneGets) {
  RulesFixture fixture;
  fixture
      // Judged by the cell alone: remembered.
      .rule({.column = "a", .error = "value_str == 'b'", .error_code = "E1"})
      .rule({.column = "*", .error = "value_str:find('c', 1, true) ~= nil", .error_code = "W004"})
      // Prints on every evaluation, or fails and warns on every row.
      .rule({.column = "d", .error = "is_valid_date(value_str)", .error_code = "E2"})
      .rule({.column = "a", .error = "value + 1 > 0", .error_code = "E3"})
      // Read more than their own cell: another cell, a cell named like the
      // rule's entry, a row fact, today's date.
      .rule({.column = "a", .error = "value_str == 'b' and other == 1", .error_code = "E4"})
      .rule({.column = "a", .error = "value == 'x'", .error_code = "E5"})
      .rule({.column = "a", .error = "value_str == 'a' and date_start == 20240102", .error_code = "E6"})
      .rule({.column = "a", .error = "value_str == 'c' and current_date ~= ''", .error_code = "E7"})
      .rule({.column = "a", .error = "value_str == 'a' and _ENV['oth' .. 'er'] == 0", .error_code = "E8"});
  auto validator = fixture.load();
  validator->set_worker_threads(1);
  RowMaker make;
  std::vector<DataRow> rows;
  const char* const texts[] = {"a", "b", "c"};
  for (int i = 0; i < 900; ++i)
    rows.push_back(make({{"a", texts[i % 3]},
                         {"other", std::to_string(i % 2)},
                         {"value", i % 5 == 0 ? "x" : "y"},
                         {"d", i % 4 == 0 ? "20230231" : "20240102"},
                         {"記録年月日（始め）", i % 7 == 0 ? "20240102" : "20240103"}}));
  // Some rows without the rule's cell.
  for (int i = 0; i < 300; ++i) rows.push_back(make({{"other", "1"}, {"d", "20240101"}}));

  const Judged together = judged([&](std::vector<ErrorKey>& errors) {
    errors = keys_of(validator->validate_data(rows, nullptr));
  });
  const Judged alone = judged([&](std::vector<ErrorKey>& errors) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (ErrorKey key : keys_of(validator->validate_data(std::span(&rows[i], 1), nullptr))) {
        key.row = i;
        errors.push_back(key);
      }
  });
  EXPECT_EQ(together.errors, alone.errors);
  EXPECT_EQ(together.printed, alone.printed);
  EXPECT_EQ(together.warnings, alone.warnings);
  // The rules that read more than their cell found what only they can.
  const auto found = [&](const std::string& code) {
    std::size_t n = 0;
    for (const ErrorKey& key : together.errors) n += key.code == code;
    return n;
  };
  EXPECT_EQ(found("E4"), 150u);
  EXPECT_EQ(found("E5"), 180u);
  EXPECT_GT(found("E6"), 0u);
  EXPECT_EQ(found("E8"), 150u);
}

TEST(VerdictMemo, SlotsWhoseTextsDoNotRepeatStopRemembering) {
  VerdictMemo memo;
  memo.reset(2, 3);
  const std::size_t unique = memo.slot(0, 1);
  const std::size_t repeating = memo.slot(1, std::nullopt);
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back("t" + std::to_string(i));
  for (const std::string& text : texts) {
    if (!memo.recall(unique, text)) memo.remember(unique, text, true);
    if (!memo.recall(repeating, texts[0])) memo.remember(repeating, texts[0], false);
  }
  EXPECT_EQ(memo.recall(unique, texts[0]), std::nullopt);
  EXPECT_EQ(memo.recall(repeating, texts[0]), false);
  memo.remember(repeating, std::nullopt, true);
  EXPECT_EQ(memo.recall(repeating, std::nullopt), true);
}

}  // namespace
}  // namespace velk::test
