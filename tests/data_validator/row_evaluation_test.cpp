// validate_row: the check scope (names, kinds, order, exclusions), the
// prefecture verdicts, and how failing scripts are reported.
#include <gtest/gtest.h>

#include "rules_fixture.hpp"

namespace velk::test {
namespace {

// Tests validate_row, which runs a check script for one row under a rule and returns the rule's
// ValidationError when the script says true. SetUp registers a latin1 column 国 of length 40, a
// numeric column 個体数 and three prefectures, then loads the validator. says_yes builds a throwaway
// rule T1 on any column and captures stderr around the call, so a warning is either handed back to
// the caller or must be absent. The cases pin how cells turn into integers, floats or strings,
// which names the check scope holds and which later entries hide earlier ones, the prefecture
// verdicts, and that a failing script warns and counts as no.
class RowEvaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.column("国", "latin1", 40).column("個体数", "numeric");
    fixture_.prefecture("東京都", "Tokyo").prefecture("大阪府", "Osaka").prefecture("北海道", "Hokkaido");
    validator_ = fixture_.load();
  }

  /// Whether `script`, run as a rule on `column`, says yes for `row`; the
  /// warning text (if any) goes to `warning`.
  bool says_yes(const DataRow& row, const std::string& column, const std::string& script,
                std::string* warning = nullptr, std::optional<std::int64_t> length = std::nullopt) {
    ValidationRule rule;
    rule.column = column;
    rule.error_code = "T1";
    rule.error_type = "type";
    rule.length = length;
    ::testing::internal::CaptureStderr();
    // Row index 3 is arbitrary, since says_yes only asks whether an error came back.
    const auto error = validator_->validate_row(3, row, rule, script);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    if (warning) *warning = printed;
    else EXPECT_EQ(printed, "") << script;
    return error.has_value();
  }

  RulesFixture fixture_;
  std::unique_ptr<DataValidator> validator_;
  RowMaker make_;
};

TEST_F(RowEvaluation, CellsBecomeIntegersFloatsOrTexts) {
  struct Case {
    const char* cell;
    const char* script;
  };
  // Leading zeros still give an integer, while value_str keeps the original text. A leading space
  // or a lone "-" stays a string. Twenty digits overflow the integer range and become a float.
  const Case cases[] = {
      {"007", R"(value == 7 and math.type(value) == "integer" and value_str == "007")"},
      {"1.5e3", R"(value == 1500.0 and math.type(value) == "float")"},
      {"-", R"(value == "-")"},
      {" 5", R"(value == " 5")"},
      {"99999999999999999999", R"(math.type(value) == "float")"},
      {"abc", R"(value == "abc" and value_str == "abc")"},
  };
  for (const Case& c : cases) {
    const DataRow row = make_({{"c", c.cell}, {"other", c.cell}});
    EXPECT_TRUE(says_yes(row, "c", c.script)) << c.cell;
    // Other cells take the same rule under their own names.
    EXPECT_TRUE(says_yes(row, "c", "other ~= nil")) << c.cell;
  }
}

TEST_F(RowEvaluation, ScopeEntries) {
  const DataRow row = make_({{"記録年月日（始め）", "20240105"},
                             {"記録年月日（終わり）", "2024****"},
                             {"最低海抜", "100"},
                             {"最高海抜", "high"},
                             {"国", "Japan"},
                             {"個体数", "3"}});
  struct Case {
    const char* column;
    const char* script;
  };
  // The 和名 cell is missing, so value and value_str are both "" and value is a string. The dates
  // come from the 記録年月日 cells: eight digits give an integer, and "2024****" stays text.
  // elevation_min is a float even though the cell "100" is written as an integer. The 国 cell gives
  // country_en. Cells with non-ASCII names are reached through _ENV.
  const Case cases[] = {
      {"和名", R"(value == "" and value_str == "" and math.type(value) == nil)"},
      {"国", "is_latin1_column and not is_numeric_column"},
      {"個体数", "is_numeric_column and not is_latin1_column"},
      {"国", R"(math.type(date_start) == "integer" and date_start == 20240105 and date_end == "2024****")"},
      {"国", R"(math.type(elevation_min) == "float" and elevation_min == 100 and elevation_max == "high")"},
      {"国", R"(latitude == "" and longitude == "" and country_en == "Japan" and country_ja == "")"},
      {"国", "#current_date == 8 and string.find(current_date, \"^%d+$\") ~= nil"},
      {"国", R"(_ENV["個体数"] == 3)"},
  };
  for (const Case& c : cases) EXPECT_TRUE(says_yes(row, c.column, c.script)) << c.script;
}

TEST_F(RowEvaluation, NamesThatAreNotInTheScopeFailWithAWarning) {
  const DataRow row = make_({{"c", "x"}, {"d", "y"}});
  struct Case {
    const char* script;
    std::optional<std::int64_t> length;
    const char* warning;
  };
  // The rule's own cell c is reachable only as value or value_str. max_length exists only when the
  // rule has a length, and date_start and is_valid_prefecture_ja exist only when their source
  // cells are present. A result that is not a boolean gets its own warning text, and a syntax
  // error gets some text behind the shared prefix.
  const Case cases[] = {
      // The rule's own cell is only value / value_str.
      {R"(_ENV["c"] == "x")", std::nullopt, "Warning: Script error in rule T1: script:1: Variable not found: c\n"},
      {"max_length > 0", std::nullopt, "Warning: Script error in rule T1: script:1: Variable not found: max_length\n"},
      {"date_start == 1", std::nullopt, "Warning: Script error in rule T1: script:1: Variable not found: date_start\n"},
      {"is_valid_prefecture_ja", std::nullopt,
       "Warning: Script error in rule T1: script:1: Variable not found: is_valid_prefecture_ja\n"},
      {"max_length", 5, "Warning: Script error in rule T1: Script result is integer, expected boolean\n"},
      {"value_str", std::nullopt, "Warning: Script error in rule T1: Script result is string, expected boolean\n"},
      {"value ==", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    std::string warning;
    EXPECT_FALSE(says_yes(row, "c", c.script, &warning, c.length)) << c.script;
    if (c.warning) EXPECT_EQ(warning, c.warning) << c.script;
    else EXPECT_EQ(warning.rfind("Warning: Script error in rule T1: ", 0), 0u) << warning;
  }
  EXPECT_TRUE(says_yes(row, "c", R"(max_length == 5 and math.type(max_length) == "integer")", nullptr, 5));
  // Cells other than the rule's own are plain scope entries under their names.
  EXPECT_TRUE(says_yes(row, "c", R"(d == "y")"));
}

TEST_F(RowEvaluation, LaterEntriesHideEarlierOnes) {
  // A cell called "value" comes after the rule's own value; a row fact comes
  // after the cells, also when the rule is on a column of the fact's name.
  EXPECT_TRUE(says_yes(make_({{"value", "5"}, {"c", "1"}}), "c", "value == 5 and value_str == \"1\""));
  // With the rule on the column "value", the cell is the rule's value, 5.
  EXPECT_TRUE(says_yes(make_({{"value", "5"}}), "value", "value == 5"));
  // Rule on "latitude": value is that cell's "x", and latitude is the fact from 緯度（十進数表記）, the
  // string "35.5".
  EXPECT_TRUE(says_yes(make_({{"latitude", "x"}, {"緯度（十進数表記）", "35.5"}}), "latitude",
                       R"(latitude == "35.5" and value == "x")"));
  // There is no date cell, so date_start is not a fact, and the cell named date_start shows
  // through.
  EXPECT_TRUE(says_yes(make_({{"date_start", "x"}}), "c", R"(date_start == "x")"));
  std::string warning;
  // Here the date_start cell is the rule's own column, so it appears only as value, and date_start
  // is not found.
  EXPECT_FALSE(says_yes(make_({{"date_start", "x"}}), "date_start", "date_start == 1", &warning));
  EXPECT_NE(warning.find("Variable not found: date_start"), std::string::npos);
}

TEST_F(RowEvaluation, PrefectureVerdicts) {
  struct Case {
    std::optional<std::string> japanese;
    std::optional<std::string> romanised;
    const char* script;
  };
  // Both cells are lists split by ／ and /, and they match pair by pair. Unequal counts do not
  // match, a trailing separator on both sides does, and an empty romanised cell does. Romaji such
  // as Toukyou-to is normalised before the compare. 東京 without its suffix and a lone full-width
  // space count as valid Japanese. Suffixes like -ken, spaces and letter case are tolerated in the
  // English names.
  const Case cases[] = {
      {"東京都／大阪府", "Tokyo/Osaka", "is_valid_prefecture_ja and is_valid_prefecture_en and prefecture_match"},
      {"東京都", "Tokyo/Osaka", "not prefecture_match"},
      {"東京都／", "Tokyo/", "prefecture_match"},
      {"東京都", "", "prefecture_match and is_valid_prefecture_en"},
      {"東京都／", "Tokyo/Osaka", "not prefecture_match"},
      {"東京都", "Toukyou-to", "prefecture_match"},
      {"東京都", "Osaka", "not prefecture_match"},
      {"東京", std::nullopt, "is_valid_prefecture_ja"},
      {"架空県", std::nullopt, "not is_valid_prefecture_ja"},
      {"　", std::nullopt, "is_valid_prefecture_ja"},
      {std::nullopt, "Atlantis", "not is_valid_prefecture_en"},
      {std::nullopt, "Hokkaido-ken/ osaka ", "is_valid_prefecture_en"},
  };
  for (const Case& c : cases) {
    // The row starts empty, so each case has only the prefecture cells it names.
    DataRow row = make_({});
    if (c.japanese) row.set("都道府県（日本語）", *c.japanese);
    if (c.romanised) row.set("都道府県", *c.romanised);
    EXPECT_TRUE(says_yes(row, "c", c.script))
        << c.japanese.value_or("-") << " / " << c.romanised.value_or("-") << ": " << c.script;
  }
}

TEST_F(RowEvaluation, AYesGivesTheRulesError) {
  ValidationRule rule;
  rule.column = "c";
  rule.length = 12;
  rule.error_code = "E1";
  rule.error_type = "形式エラー";
  rule.color = "yellow";
  rule.message = "メッセージ";
  const DataRow row = make_({{"c", "x"}});
  const auto error = validator_->validate_row(7, row, rule, "value == \"x\"");
  ASSERT_TRUE(error.has_value());
  // The error carries the rule's length, column, code, type, color and message, an empty last
  // text, and the row index given to validate_row.
  EXPECT_EQ(*error, (ValidationError(ErrorTexts{12, "c", "E1", "形式エラー", "yellow", "メッセージ", ""}, 7)));
  EXPECT_FALSE(validator_->validate_row(7, row, rule, "value == \"y\"").has_value());
}

TEST_F(RowEvaluation, NativesSeeTheKindsOfTheCells) {
  // An eight-digit date is an integer, so it reaches the integer overload of
  // is_future_date but no overload of is_valid_date.
  const DataRow row = make_({{"c", "20240105"}});
  EXPECT_TRUE(says_yes(row, "c", R"(is_future_date(value, "20231231"))"));
  std::string warning;
  EXPECT_FALSE(says_yes(row, "c", "is_valid_date(value)", &warning));
  // A call with no matching overload is a script error, so it warns and counts as no.
  EXPECT_NE(warning.find("Function not found"), std::string::npos) << warning;
}

}  // namespace
}  // namespace velk::test
