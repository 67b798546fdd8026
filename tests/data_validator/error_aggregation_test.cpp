// Grouping errors for the summary workbook: keys, display texts, first-error
// fields and order.
#include "data_validator/error_aggregation.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

// The ideographic space in UTF-8, which separates the parts of a display text.
const std::string kSp = "\xE3\x80\x80";  // U+3000

// Builds an error whose texts are all chosen by the test. error_type is always type, so groups
// differ only in what each case sets.
ValidationError error(std::string code, std::string column, std::string summary = "S",
                      std::optional<std::int64_t> length = std::nullopt, std::string color = "red",
                      std::string message = "m") {
  ErrorTexts texts;
  texts.error_code = std::move(code);
  texts.column = std::move(column);
  texts.summary = std::move(summary);
  texts.length = length;
  texts.color = std::move(color);
  texts.message = std::move(message);
  texts.error_type = "type";
  return ValidationError(std::move(texts), 0);
}

TEST(ErrorAggregation, NoErrorsNoGroups) { EXPECT_TRUE(aggregate_errors({}).empty()); }

// W codes group by code and column, other codes by code alone. The E010 group takes the first
// E010's length, color, message and summary, has no column, and counts two. W003 splits into A
// with three and B with one, each showing its column, an ideographic space and the summary.
TEST(ErrorAggregation, WCodesGroupPerColumnOthersPerCode) {
  const auto groups = aggregate_errors({
      error("W003", "A"), error("E010", "和名", "S1", 3, "yellow", "first"), error("W003", "B"),
      error("W003", "A"), error("E010", "国", "S2", 9, "red", "second"), error("W003", "A"),
  });
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (ErrorSummary{3, "E010", "type", "yellow", "first", "S1", std::nullopt, 2}));
  EXPECT_EQ(groups[1], (ErrorSummary{std::nullopt, "W003", "type", "red", "m", "A" + kSp + "S",
                                     std::string("A"), 3}));
  EXPECT_EQ(groups[2], (ErrorSummary{std::nullopt, "W003", "type", "red", "m", "B" + kSp + "S",
                                     std::string("B"), 1}));
}

// Only W001, W004, W005 and W007 put the column in front, and W007 also shows a present length
// between column and summary. Other codes, a five-character code or a lower-case w show the
// summary alone.
TEST(ErrorAggregation, DisplayTexts) {
  struct Case {
    ValidationError e;
    std::string shown;
  };
  const Case cases[] = {
      {error("W001", "国", "全角"), "国" + kSp + "全角"},
      {error("W004", "国", "S"), "国" + kSp + "S"},
      {error("W005", "国", "S"), "国" + kSp + "S"},
      {error("W007", "和名", "S", 20), "和名" + kSp + "20" + kSp + "S"},
      {error("W007", "和名", "S"), "和名" + kSp + "S"},
      {error("W002", "和名", "S"), "S"},
      {error("W0010", "和名", "S"), "S"},
      {error("w001", "和名", "S"), "S"},
      {error("E001", "和名", "S"), "S"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_display_text(c.e), c.shown) << c.e.error_code();
}

TEST(ErrorAggregation, LowerCaseWIsGroupedByCodeAlone) {
  const auto groups = aggregate_errors({error("w001", "A"), error("w001", "B")});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].count, 2u);
  EXPECT_FALSE(groups[0].column.has_value());
}

// Codes sort as plain text, so the empty code comes first and E10 precedes E2. Equal codes then
// sort by column.
TEST(ErrorAggregation, SortsByCodeThenColumnWithEmptyCodeFirst) {
  const auto groups = aggregate_errors(
      {error("W007", "b", "S", 1), error("E2", "x"), error("W007", "a", "S", 1), error("", "x"),
       error("E10", "x")});
  std::vector<std::pair<std::string, std::optional<std::string>>> order;
  for (const auto& g : groups) order.emplace_back(g.error_code, g.column);
  EXPECT_EQ(order, (decltype(order){{"", std::nullopt},
                                    {"E10", std::nullopt},
                                    {"E2", std::nullopt},
                                    {"W007", "a"},
                                    {"W007", "b"}}));
}

TEST(ErrorAggregation, JoinedKeysOfWCodesCanMeet) {
  // "W" + ":" + "a:b" and "W:a" + ":" + "b" are the same key.
  const auto groups = aggregate_errors({error("W", "a:b"), error("W:a", "b")});
  ASSERT_EQ(groups.size(), 1u);
  // The merged group keeps the first error's code and column.
  EXPECT_EQ(groups[0].error_code, "W");
  EXPECT_EQ(groups[0].column, "a:b");
  EXPECT_EQ(groups[0].count, 2u);
}

}  // namespace
}  // namespace velk
