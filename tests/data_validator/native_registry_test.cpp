// The native registry: 34 registrations under 15 names, and calls bound by
// the exact kinds of their arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data_validator/native_registry.hpp"
#include "native_engine.hpp"

namespace velk {
namespace {

using testing_natives::Call;
using testing_natives::expect_answers;

// Counts registrations, distinct names and arities. It also checks that no parameter kind is
// Boolean, so a boolean argument can match no registration.
TEST(NativeRegistry, ThirtyFourRegistrationsUnderFifteenNames) {
  const auto registrations = native_registrations();
  ASSERT_EQ(registrations.size(), 34u);
  std::set<std::string> names;
  int one = 0;
  int two = 0;
  for (const auto& r : registrations) {
    names.insert(r.name);
    (r.arity == 1 ? one : two) += 1;
    for (int i = 0; i < r.arity; ++i) EXPECT_NE(r.parameters[i], ScriptKind::Boolean) << r.name;
  }
  EXPECT_EQ(names.size(), 15u);
  EXPECT_EQ(one, 21);
  EXPECT_EQ(two, 13);
  EXPECT_STREQ(registrations.front().name, "is_future_date");
  EXPECT_STREQ(registrations.back().name, "is_non_numeric");
}

// A call binds only when each argument's kind equals a registration's parameter. An integer date
// is accepted where a float is not, and is_numeric_range_invalid takes two integers or two floats
// but not a mix. is_zero_string is true for the text 0 and for numeric zeros including -0.0, but
// false for the text 0.0 and for 0/0.
TEST(NativeRegistry, CallsBindOnlyToTheExactKindsOfTheirArguments) {
  const Call calls[] = {
      {"is_future_date('20240105', '20231231')", "true"},
      {"is_future_date(20240105, '20231231')", "true"},
      {"is_future_date(20240105.0, '20231231')", "not found"},
      {"is_future_date(20240105, 20231231)", "not found"},
      {"is_future_date('20240105')", "not found"},
      {"is_future_date('20240105', '20231231', '')", "not found"},
      {"is_valid_date_format(20240105)", "true"},
      {"is_valid_date_format(-2024010)", "false"},
      {"is_valid_date_format(2024.0)", "not found"},
      {"is_date_range_invalid(20240105, 20240101)", "true"},
      {"is_date_range_invalid(20240105, '2023****')", "true"},
      {"is_date_range_invalid('20240105', 20240101)", "true"},
      {"is_date_range_invalid(2024.5, '2023')", "not found"},
      {"is_valid_date('20240105')", "false"},
      {"is_valid_date(20240105)", "not found"},
      {"is_numeric_range_invalid(10, 9)", "true"},
      {"is_numeric_range_invalid(1.5, 1.5)", "false"},
      {"is_numeric_range_invalid(10, 9.5)", "not found"},
      {"is_numeric_range_invalid(true, false)", "not found"},
      {"contains_non_katakana(5)", "not found"},
      {"contains_non_katakana('アカ')", "false"},
      {"fix_common_mistakes(5)", "not found"},
      {"contains_excel_error(0)", "false"},
      {"contains_excel_error(0.5)", "false"},
      {"contains_excel_error(true)", "not found"},
      {"contains_fullwidth(5)", "false"},
      {"contains_fullwidth(5.5)", "false"},
      {"is_non_numeric(12)", "false"},
      {"is_non_numeric(1.5)", "false"},
      {"is_zero_string('0')", "true"},
      {"is_zero_string(0)", "true"},
      {"is_zero_string(0.0)", "true"},
      {"is_zero_string(-0.0)", "true"},
      {"is_zero_string('0.0')", "false"},
      {"is_zero_string(0/0)", "false"},
      {"is_zero_string(nil)", "not found"},
      {"is_zero_string({})", "not found"},
  };
  expect_answers(calls);
}

// Scope cells keep the kind they were pushed with, push_text giving a text and push_integer an
// integer.
TEST(NativeRegistry, ScopeCellsReachTheRegistrationOfTheirKind) {
  // The same stored script reaches row 1 for a masked date and row 2 for an
  // integer date; an integer date cell is not a text for is_valid_date.
  const Call calls[] = {
      {"is_future_date(text_date, current_date)", "true"},
      {"is_future_date(integer_date, current_date)", "true"},
      {"is_valid_date(integer_date)", "not found"},
      {"is_valid_date(integer_text)", "false"},
  };
  ScriptScope scope;
  scope.push_text("current_date", "20231231");
  scope.push_text("text_date", "2024****");
  scope.push_integer("integer_date", 20240105);
  scope.push_text("integer_text", "20240105");
  ::testing::internal::CaptureStdout();
  expect_answers(calls, scope);
  std::fflush(stdout);
  // The single printed line comes from is_valid_date(integer_text); the is_future_date calls print
  // nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "2024:1:5\n");
}

// The error gives the script position, the function and each argument's kind in call order. An
// unknown name gets the same message with its argument list.
TEST(NativeRegistry, NoMatchIsTheFunctionNotFoundErrorNamingTheKinds) {
  ScriptEngine engine;
  ScriptScope scope;
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"is_future_date(1.5, 'x')", "script:1: Function not found: is_future_date(float, string)"},
      {"is_numeric_range_invalid(true, nil)",
       "script:1: Function not found: is_numeric_range_invalid(boolean, nil)"},
      {"contains_ni()", "script:1: Function not found: contains_ni()"},
  };
  for (const auto& c : cases) {
    auto answer = engine.evaluate_bool(c.script, scope);
    ASSERT_FALSE(answer.ok()) << c.script;
    EXPECT_EQ(answer.error(), c.error);
  }
}

}  // namespace
}  // namespace velk
