// The date natives, called from scripts, and the calendar test's output line.
#include <gtest/gtest.h>

#include <cstdio>

#include "data_validator/date_natives.hpp"
#include "native_engine.hpp"

namespace velk {
namespace {

using testing_natives::Call;
using testing_natives::expect_answers;

// The first date's unmasked digits set the precision: 202401** is compared as January 2024, and
// 2023**** as the year 2023, which is not after 2023. A fully masked date, a too-short or
// hyphenated text, an empty second date or a negative integer gives false. A positive integer is
// accepted like its text.
TEST(DateNatives, IsFutureDateComparesAtThePrecisionOfItsFirstDate) {
  const Call calls[] = {
      {"is_future_date('20240105', '20231231')", "true"},
      {"is_future_date('20231231', '20231231')", "false"},
      {"is_future_date('202401**', '20231231')", "true"},
      {"is_future_date('2024****', '20231231')", "true"},
      {"is_future_date('2023****', '20231231')", "false"},
      {"is_future_date('********', '20231231')", "false"},
      {"is_future_date('2024', '20231231')", "true"},
      {"is_future_date('202312', '20231231')", "false"},
      {"is_future_date('24', '20231231')", "false"},
      {"is_future_date('2024-01-05', '20231231')", "false"},
      {"is_future_date('２０２４0105', '20231231')", "true"},  // full-width digits are numeric
      {"is_future_date('20240105', '')", "false"},
      {"is_future_date(20240105, '20231231')", "true"},
      {"is_future_date(-20240105, '20231231')", "false"},
  };
  expect_answers(calls);
}

// Only the bytes of the shorter second date are compared. 20240105 against 2024 is the same year
// and so not later, while 20250105 is later.
TEST(DateNatives, AShorterSecondDateIsComparedOnTheBytesItHas) {
  EXPECT_FALSE(compare_partial_date("20240105", "2024"));
  EXPECT_TRUE(compare_partial_date("20250105", "2024"));
}

// Length is counted in bytes. Two three-byte full-width digits plus 24 make eight bytes and pass,
// while a two-byte superscript digit makes nine and fails. Stars are allowed only for a whole
// trailing day, a whole month and day, or the whole date.
TEST(DateNatives, IsValidDateFormatAcceptsTheFourFormsOnly) {
  const Call calls[] = {
      {"is_valid_date_format('')", "true"},
      {"is_valid_date_format('20240105')", "true"},
      {"is_valid_date_format('202401**')", "true"},
      {"is_valid_date_format('2024****')", "true"},
      {"is_valid_date_format('********')", "true"},
      {"is_valid_date_format('20241399')", "true"},  // calendar values are not checked
      {"is_valid_date_format('2024010')", "false"},
      {"is_valid_date_format('2024-1-5')", "false"},
      {"is_valid_date_format('2024**01')", "false"},
      {"is_valid_date_format('20**0101')", "false"},
      {"is_valid_date_format('2024*1**')", "false"},
      {"is_valid_date_format('**240101')", "false"},
      {"is_valid_date_format('２２24')", "true"},  // 3 + 3 + 2 bytes, all numeric
      {"is_valid_date_format('²0240105')", "false"},  // numeric, but nine bytes
      {"is_valid_date_format(20240105)", "true"},
      {"is_valid_date_format(2024010)", "false"},
  };
  expect_answers(calls);
}

// The dates are compared at the coarser of their two precisions. 2024**** against 20240101 is the
// same year and so not invalid, while 20240105 against 2023**** is a later year. An empty or
// malformed side gives false, and integers may stand for either side.
TEST(DateNatives, IsDateRangeInvalidComparesOnTheCoarserPrecision) {
  const Call calls[] = {
      {"is_date_range_invalid('20240105', '20240101')", "true"},
      {"is_date_range_invalid('20240101', '20240105')", "false"},
      {"is_date_range_invalid('20240105', '20240105')", "false"},
      {"is_date_range_invalid('', '20240105')", "false"},
      {"is_date_range_invalid('20240105', '')", "false"},
      {"is_date_range_invalid('2024****', '2023****')", "true"},
      {"is_date_range_invalid('2024****', '20240101')", "false"},
      {"is_date_range_invalid('20240105', '2023****')", "true"},
      {"is_date_range_invalid('202**', '2024')", "false"},
      {"is_date_range_invalid('2024-01-05', '20230101')", "false"},
      {"is_date_range_invalid('20240105', '2023/01/01')", "false"},
      {"is_date_range_invalid(20240105, 20240101)", "true"},
      {"is_date_range_invalid(20240101, '2023****')", "true"},
      {"is_date_range_invalid('2023****', 20240101)", "false"},
  };
  expect_answers(calls);
}

// The answer is true for a date that cannot exist, following the Gregorian leap-year rule:
// 00000229 and 20000229 pass, 19000229 fails. Each eight-byte unmasked text prints year:month:day
// without leading zeros. Masked or seven-byte texts print nothing and answer false.
TEST(DateNatives, IsValidDateAnswersYesForImpossibleDatesAndPrintsTheParts) {
  struct Case {
    const char* date;
    bool impossible;
    const char* line;  // nothing printed when empty
  } cases[] = {
      {"20240229", false, "2024:2:29\n"}, {"20230229", true, "2023:2:29\n"},
      {"20241301", true, "2024:13:1\n"},  {"20240100", true, "2024:1:0\n"},
      {"00000229", false, "0:2:29\n"},    {"19000229", true, "1900:2:29\n"},
      {"20000229", false, "2000:2:29\n"}, {"20240431", true, "2024:4:31\n"},
      {"20241231", false, "2024:12:31\n"}, {"2024****", false, ""},
      {"2024011", false, ""},             {"２０24", true, "0:0:24\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    ScriptEngine engine;
    ScriptScope scope;
    scope.push_text("s", c.date);
    auto answer = engine.evaluate_bool("is_valid_date(s)", scope);
    // Flushing stdout before reading the capture makes sure buffered C stdio output from the
    // native is included.
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok()) << c.date << ": " << answer.error();
    EXPECT_EQ(*answer, c.impossible) << c.date;
    EXPECT_EQ(printed, c.line) << c.date;
  }
}

}  // namespace
}  // namespace velk
