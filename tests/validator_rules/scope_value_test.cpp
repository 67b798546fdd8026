// Cell texts as scope values: integer, float or text by the three rules.
#include "data_validator/scope_value.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velk {
namespace {

// Renders a converted cell as kind and value in one text so each table entry compares with one
// EXPECT_EQ; %.17g prints enough digits to separate any two doubles, so 2^63 shows as
// 9.2233720368547758e+18.
std::string kind_and_value(const ConvertedCell& v) {
  if (auto* s = std::get_if<std::string>(&v)) return "text:" + *s;
  if (auto* i = std::get_if<std::int64_t>(&v)) return "int:" + std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) {
    // NaN and the infinities are named here so the expected text does not depend on how printf
    // spells them or shows a NaN's sign.
    if (std::isnan(*d)) return "float:nan";
    if (std::isinf(*d)) return *d > 0 ? "float:inf" : "float:-inf";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "float:%.17g", *d);
    return buffer;
  }
  // Anything not text, integer or double is taken as bool; std::get throws if the variant holds
  // something else.
  return std::get<bool>(v) ? "bool:true" : "bool:false";
}

TEST(ConvertedCell, ConversionRules) {
  struct Case {
    const char* cell;
    const char* rule_a;
    const char* rule_b;
    const char* rule_c;
  };
  // Each entry gives a cell text and the expected results of integer_float_or_text,
  // integer_or_text and float_or_text. As the entries show, integer_or_text accepts only
  // optionally signed digits that fit in int64, so 9223372036854775808 stays text, float_or_text
  // turns every number into a double, and blanks, hex, full-width digits and incomplete exponents
  // stay text under all three.
  const Case cases[] = {
      {"007", "int:7", "int:7", "float:7"},
      {"+12", "int:12", "int:12", "float:12"},
      {"-5", "int:-5", "int:-5", "float:-5"},
      {"1.5e3", "float:1500", "text:1.5e3", "float:1500"},
      {"12.", "float:12", "text:12.", "float:12"},
      {".5", "float:0.5", "text:.5", "float:0.5"},
      {"100", "int:100", "int:100", "float:100"},
      {"9223372036854775807", "int:9223372036854775807", "int:9223372036854775807",
       "float:9.2233720368547758e+18"},
      {"9223372036854775808", "float:9.2233720368547758e+18", "text:9223372036854775808",
       "float:9.2233720368547758e+18"},
      {"-", "text:-", "text:-", "text:-"},
      {"", "text:", "text:", "text:"},
      {" 5", "text: 5", "text: 5", "text: 5"},
      {"5 ", "text:5 ", "text:5 ", "text:5 "},
      {"1e", "text:1e", "text:1e", "text:1e"},
      {"1e+", "text:1e+", "text:1e+", "text:1e+"},
      {".", "text:.", "text:.", "text:."},
      {"0x10", "text:0x10", "text:0x10", "text:0x10"},
      {"INF", "float:inf", "text:INF", "float:inf"},
      {"-Infinity", "float:-inf", "text:-Infinity", "float:-inf"},
      {"nan", "float:nan", "text:nan", "float:nan"},
      {"nan(1)", "text:nan(1)", "text:nan(1)", "text:nan(1)"},
      {"1e999", "float:inf", "text:1e999", "float:inf"},
      {"2024****", "text:2024****", "text:2024****", "text:2024****"},
      {"20240105", "int:20240105", "int:20240105", "float:20240105"},
      {"１２", "text:１２", "text:１２", "text:１２"},
  };
  // The cell text is streamed with each failure so the broken entry can be found.
  for (const Case& c : cases) {
    EXPECT_EQ(kind_and_value(integer_float_or_text(c.cell)), c.rule_a) << c.cell;
    EXPECT_EQ(kind_and_value(integer_or_text(c.cell)), c.rule_b) << c.cell;
    EXPECT_EQ(kind_and_value(float_or_text(c.cell)), c.rule_c) << c.cell;
  }
}

}  // namespace
}  // namespace velk
