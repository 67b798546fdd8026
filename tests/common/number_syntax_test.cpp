#include "common/number_syntax.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace velk {
namespace {

// What parse_number answers, as a text that tells the kinds of answer apart:
// "none", "nan", "inf", "-inf", "-0" or the value with every digit.
std::string answer(std::optional<double> number) {
  if (!number) return "none";
  if (std::isnan(*number)) return "nan";
  if (std::isinf(*number)) return *number > 0 ? "inf" : "-inf";
  if (*number == 0 && std::signbit(*number)) return "-0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", *number);
  return buffer;
}

TEST(ParseNumber, TheWholeTextIsANumberOrNothing) {
  struct Case {
    const char* text;
    const char* answer;
  };
  const Case cases[] = {
      // Digits with at most one point and at least one digit, a sign, an
      // exponent with a sign and digits.
      {"12", "12"}, {"+12", "12"}, {"-5", "-5"}, {"007", "7"},
      {"12.", "12"}, {".5", "0.5"}, {"-.5", "-0.5"}, {"1.5e3", "1500"}, {"1E-2", "0.01"}, {"2e+1", "20"},
      {"-0", "-0"}, {"20240105", "20240105"}, {"9223372036854775808", "9.2233720368547758e+18"},
      // Out of range: infinity, or zero below the smallest.
      {"1e999", "inf"}, {"-1e999", "-inf"}, {"1e-999", "0"},
      // The named values in any letter case, with a sign.
      {"INF", "inf"}, {"-Infinity", "-inf"}, {"+iNf", "inf"}, {"nan", "nan"}, {"-NaN", "nan"},
      // Anything else is no number.
      {"", "none"}, {"-", "none"}, {"+", "none"}, {".", "none"}, {"-.", "none"}, {" 5", "none"}, {"5 ", "none"},
      {"1e", "none"}, {"1e+", "none"}, {"e5", "none"}, {"1.2.3", "none"}, {"1,000", "none"}, {"0x10", "none"},
      {"--5", "none"}, {"nan(1)", "none"}, {"infin", "none"}, {"2024****", "none"}, {"１２", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(parse_number(c.text)), c.answer) << '"' << c.text << '"';
}

}  // namespace
}  // namespace velk
