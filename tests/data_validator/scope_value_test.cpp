// Cell texts as scope values: integer, float or text by the three rules
// (which texts are numbers at all: number_syntax_test.cpp).
#include "data_validator/scope_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace velk {
namespace {

// Pushes the cell under the name "v" through one of the three push functions, reads it back, and
// folds kind and value into one string such as "int:7" or "text: 5", so each case is a single
// string comparison; "missing" means the push stored nothing.
std::string kind_and_value(void (*push)(ScriptScope&, std::string_view, std::string_view),
                           std::string_view cell) {
  ScriptScope scope;
  push(scope, "v", cell);
  ScopeValue v;
  if (!scope.find("v", v)) return "missing";
  switch (v.kind) {
    case ScriptKind::Text: return "text:" + std::string(v.text);
    case ScriptKind::Integer: return "int:" + std::to_string(v.integer);
    case ScriptKind::Boolean: return v.boolean ? "bool:true" : "bool:false";
    // Floats fall out of the switch. NaN and the infinities get fixed spellings so the expected
    // strings do not depend on how printf writes them; other values use %.17g, which gives enough
    // digits to tell doubles apart (2^63 prints as 9.2233720368547758e+18).
    case ScriptKind::Float: break;
  }
  if (std::isnan(v.number)) return "float:nan";
  if (std::isinf(v.number)) return v.number > 0 ? "float:inf" : "float:-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "float:%.17g", v.number);
  return buffer;
}

TEST(ScopeValue, ConversionRules) {
  struct Case {
    const char* cell;
    const char* rule_a;
    const char* rule_b;
    const char* rule_c;
  };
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
      {"0x10", "text:0x10", "text:0x10", "text:0x10"},
      {"INF", "float:inf", "text:INF", "float:inf"},
      {"nan", "float:nan", "text:nan", "float:nan"},
      {"2024****", "text:2024****", "text:2024****", "text:2024****"},
      {"20240105", "int:20240105", "int:20240105", "float:20240105"},
      {"１２", "text:１２", "text:１２", "text:１２"},
  };
  // rule_a is integer, then float, then text; rule_b is integer or text; rule_c is float or text.
  // For example, "9223372036854775808" is one past the 64-bit integer maximum, so A falls back to
  // a float, B keeps it as text and C gives the same float.
  for (const Case& c : cases) {
    EXPECT_EQ(kind_and_value(push_integer_float_or_text, c.cell), c.rule_a) << c.cell;
    EXPECT_EQ(kind_and_value(push_integer_or_text, c.cell), c.rule_b) << c.cell;
    EXPECT_EQ(kind_and_value(push_float_or_text, c.cell), c.rule_c) << c.cell;
  }
}

}  // namespace
}  // namespace velk
