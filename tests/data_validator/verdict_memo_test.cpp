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
      .rule({.column = "a",
             .error = "local chosen, code = pcall(function() return dataset_X end)\n"
                      "return not chosen and value_str == 'c'",
             .error_code = "E11"})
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
      .rule({.column = "a", .error = "value_str == 'a' and _ENV['oth' .. 'er'] == 0", .error_code = "E8"})
      // Reach for the library around the offered names, which fails on every row.
      .rule({.column = "a", .error = "_G['ma' .. 'th'].random() < 0.5", .error_code = "E9"})
      .rule({.column = "a", .error = "load('return math.random()')() < 0.5", .error_code = "E10"})
      // Answer anew on each evaluation of the same text: chance, or the
      // address of a new table, reached through names no scan would spell.
      .rule({.column = "same", .error = "math['random']() < 0.5", .error_code = "V1"})
      .rule({.column = "same", .error = "_ENV.math['random']() < 0.5", .error_code = "V2"})
      .rule({.column = "same", .error = "tostring({}):sub(-2, -2) < '8'", .error_code = "V3"})
      .rule({.column = "same", .error = "string.format('%p', {}):sub(-2, -2) < '8'", .error_code = "V4"})
      .rule({.column = "same", .error = "('%p'):format({}):sub(-2, -2) < '8'", .error_code = "V5"})
      .rule({.column = "same", .error = "value_str.format('%p', {}):sub(-2, -2) < '8'", .error_code = "V6"})
      .rule({.column = "same",
             .error = "local ok, show = pcall(function() return tostring end) return show({}):sub(-2, -2) < '8'",
             .error_code = "V7"});
  auto validator = fixture.load();
  RowMaker make;
  std::vector<DataRow> rows;
  const char* const texts[] = {"a", "b", "c"};
  for (int i = 0; i < 900; ++i)
    rows.push_back(make({{"a", texts[i % 3]},
                         {"other", std::to_string(i % 2)},
                         {"value", i % 5 == 0 ? "x" : "y"},
                         {"d", i % 4 == 0 ? "20230231" : "20240102"},
                         {"記録年月日（始め）", i % 7 == 0 ? "20240102" : "20240103"},
                         {"same", "s"}}));
  // Some rows without the rule's cell.
  for (int i = 0; i < 300; ++i) rows.push_back(make({{"other", "1"}, {"d", "20240101"}}));

  const auto varies = [](const ErrorKey& key) { return key.code[0] == 'V'; };
  const auto steady = [&](std::vector<ErrorKey> keys) {
    std::erase_if(keys, varies);
    return keys;
  };
  const Judged alone = judged([&](std::vector<ErrorKey>& errors) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (ErrorKey key : keys_of(validator->validate_data(std::span(&rows[i], 1), nullptr))) {
        key.row = i;
        errors.push_back(key);
      }
  });
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    validator->set_worker_threads(threads);
    const Judged together = judged([&](std::vector<ErrorKey>& errors) {
      errors = keys_of(validator->validate_data(rows, nullptr));
    });
    EXPECT_EQ(steady(together.errors), steady(alone.errors));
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
    EXPECT_EQ(found("E11"), 300u);
    // Judged afresh, the answers of the varying rules flip between
    // neighbouring rows hundreds of times; a remembered one could change
    // only where another thread takes over, a few dozen times at most.
    for (const char* code : {"V1", "V2", "V3", "V4", "V5", "V6", "V7"}) {
      std::vector<bool> flagged(rows.size());
      for (const ErrorKey& key : together.errors)
        if (key.code == code) flagged[key.row] = true;
      std::size_t flips = 0;
      for (std::size_t i = 1; i < rows.size(); ++i) flips += flagged[i] != flagged[i - 1];
      EXPECT_GT(flips, rows.size() / 10) << code;
    }
  }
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
