#include "date_normalizer/date_normalizer.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

struct DateCase {
  const char* input;
  const char* expected;
};

TEST(NormalizeDate, ExampleTableAndEdgeCases) {
  const DateCase cases[] = {
      // the forms curators type
      {"2024/5/3", "20240503"},
      {"２０２４．０５", "202405**"},
      {"2024年5月3日", "20240503"},
      {"2024年5月", "202405**"},
      {"2024年", "2024****"},
      {"2024 5 3", "202453**"},
      {"20240503", "20240503"},
      {"202405", "202405**"},
      {"24/5/3", "********"},
      {"2024/13/45", "20241345"},
      {"2024/May/3", "2024****"},
      {"2024/5/", "202405**"},
      {"2024-05-03", "2024-05-03"},
      {"2024/5/3/1", "2024/5/3/1"},
      {"令和2年5月", "********"},
      // digit runs are split without a calendar check; 5 or 7 digits stay
      {"20241399", "20241399"},
      {"2024", "2024****"},
      {"20245", "20245"},
      {"2024051", "2024051"},
      // zero and overlong month or day values
      {"2024/0/0", "20240000"},
      {"2024/4294967296/1", "20240001"},
      {"2024/123/7", "202412307"},
      // trailing marks go repeatedly, marks elsewhere spoil the piece
      {"2024年5月3日日", "20240503"},
      {"2024年年", "2024****"},
      {"2024年5月6", "2024****"},
      {"2024年1年2月3日", "2024年1年2月3日"},
      // time after a date, "." only when there is no "/"
      {"2024/05/03 12:00", "202405**"},
      {"2024/05.03", "2024****"},
      {"2024.5.3", "20240503"},
      // white space: only the cleaning set is removed
      {"\u30002024\t/5\r\n/3 ", "20240503"},
      {"2024\u00a0/5/3", "********"},
      {"ＡＢＣ", "ABC"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_date(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(FormatDate, PartsAreCheckedAndPadded) {
  EXPECT_EQ(format_date("2024", "5", "3"), "20240503");
  EXPECT_EQ(format_date("2024", "05", std::nullopt), "202405**");
  EXPECT_EQ(format_date("2024", "", "3"), "2024****");
  EXPECT_EQ(format_date("2024", std::nullopt, "3"), "2024****");
  EXPECT_EQ(format_date("2024", "5", "x"), "202405**");
  EXPECT_EQ(format_date("2024", "007", "0012"), "20240712");
  EXPECT_EQ(format_date("202", "5", "3"), "********");
  EXPECT_EQ(format_date("２０２４", "5", "3"), "********");
  EXPECT_EQ(format_date("", "5", "3"), "********");
}

TEST(SplitByDelimiters, SlashWinsOverPointAndEmptyPiecesStay) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_by_delimiters("a/b.c/"), (Pieces{"a", "b.c", ""}));
  EXPECT_EQ(split_by_delimiters(".a..b"), (Pieces{"", "a", "", "b"}));
  EXPECT_EQ(split_by_delimiters("2024-05-03"), std::nullopt);
}

TEST(DateHelpers, WhiteSpaceAndWidths) {
  EXPECT_EQ(preprocess_string(" a\tb\nc\rd\u3000e\u00a0f\ff"), "abcde\u00a0f\ff");
  EXPECT_EQ(convert_fullwidth_to_halfwidth("０９．／ＡＺａｚ－：ｶ"), "09./AZaz－：ｶ");
}

}  // namespace
}  // namespace velk
