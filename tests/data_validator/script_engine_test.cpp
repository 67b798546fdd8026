// The script engine: evaluation to yes/no and to display text, scopes, the
// offered library, and that no evaluation leaves anything for the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "data_validator/script_engine.hpp"

namespace velk {
namespace {

using ::testing::HasSubstr;

// Each test shares one engine and one scope. yes_no and text evaluate a script against that scope,
// so whatever a test pushes is visible to every later call in the same test.
class ScriptEngineTest : public ::testing::Test {
 protected:
  Result<bool> yes_no(const std::string& script) { return engine.evaluate_bool(script, scope); }
  Result<std::string> text(const std::string& script) { return engine.evaluate_text(script, scope); }

  ScriptEngine engine;
  ScriptScope scope;
};

TEST_F(ScriptEngineTest, ExpressionsAndBlocksBothEvaluate) {
  scope.push_integer("value", 0);
  // Both a bare expression and a block with its own return statement must be accepted.
  for (const char* script : {"value == 0", "return value == 0", "local v = value\nreturn v <= 0",
                             "if value == 0 then return true end return false"}) {
    auto answer = yes_no(script);
    ASSERT_TRUE(answer.ok()) << script << ": " << answer.error();
    EXPECT_TRUE(*answer) << script;
  }
}

TEST_F(ScriptEngineTest, AYesNoEvaluationRefusesEveryOtherResult) {
  struct Case {
    const char* script;
    const char* kind;
  } cases[] = {{"1", "integer"}, {"1.5", "float"}, {"'yes'", "string"},
               {"nil", "nil"},   {"{}", "table"},   {"local x = 1", "nil"}};
  // The error names the Lua type of the result. Integer and float are reported apart, and a block
  // that never returns counts as nil.
  for (const auto& c : cases) {
    auto answer = yes_no(c.script);
    ASSERT_FALSE(answer.ok()) << c.script;
    EXPECT_EQ(answer.error(), std::string("Script result is ") + c.kind + ", expected boolean");
  }
}

TEST_F(ScriptEngineTest, DisplayTextIsLuasTextForm) {
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {{"'ヘビ'", "ヘビ"},        {"12", "12"},       {"1500.0", "1500.0"},
               {"7 / 2", "3.5"},          {"true", "true"},   {"nil", "nil"},
               {"'a' .. 1", "a1"},        {"2^63", "9.2233720368548e+18"},
               {"fix_common_mistakes('へビ工')", "ヘビエ"}};
  for (const auto& c : cases) {
    auto shown = text(c.script);
    ASSERT_TRUE(shown.ok()) << c.script << ": " << shown.error();
    EXPECT_EQ(*shown, c.text) << c.script;
  }
}

TEST_F(ScriptEngineTest, AFailingToStringIsAnErrorNotACrash) {
  // A __tostring metamethod that raises must come back as a failed result carrying its message.
  auto shown = text("setmetatable({}, {__tostring = function() error('no text') end})");
  ASSERT_FALSE(shown.ok());
  EXPECT_THAT(shown.error(), HasSubstr("no text"));
}

TEST_F(ScriptEngineTest, ScopeValuesArriveWithTheirKinds) {
  scope.push_integer("i", 7);
  scope.push_float("f", 1500.0);
  scope.push_text("t", "007");
  scope.push_bool("b", true);
  // math.type separates integer from float. The text "007" stays a string; it is not turned into
  // the number 7.
  auto kinds = text("math.type(i) .. ' ' .. math.type(f) .. ' ' .. type(t) .. ' ' .. type(b)");
  ASSERT_TRUE(kinds.ok()) << kinds.error();
  EXPECT_EQ(*kinds, "integer float string boolean");
  EXPECT_EQ(*text("t"), "007");
}

TEST_F(ScriptEngineTest, ALaterScopeEntryHidesAnEarlierOne) {
  scope.push_text("value", "first");
  // The later push of the same name wins. clear() then drops every entry, so the name is missing
  // afterwards.
  scope.push_integer("value", 2);
  EXPECT_EQ(*text("value"), "2");
  scope.clear();
  scope.push_text("other", "x");
  auto gone = text("value");
  ASSERT_FALSE(gone.ok());
  EXPECT_THAT(gone.error(), HasSubstr("Variable not found: value"));
}

TEST_F(ScriptEngineTest, ReadingAMissingNameFails) {
  auto answer = yes_no("max_length < 10");
  ASSERT_FALSE(answer.ok());
  // The chunk is named "script" and the message carries the line number, which error texts
  // elsewhere rely on.
  EXPECT_EQ(answer.error(), "script:1: Variable not found: max_length");
}

TEST_F(ScriptEngineTest, NothingSurvivesFromOneEvaluationToTheNext) {
  // Each script records whether it saw its own mark from an earlier run.
  const char* script = "local seen = rawget(_ENV, 'mark') ~= nil\nmark = true\nreturn not seen";
  // rawget is used because a plain read of an unset mark would fail with "Variable not found"
  // instead of yielding nil.
  for (int run = 0; run < 3; ++run) {
    auto answer = yes_no(script);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(*answer) << "run " << run;
  }
  auto gone = text("mark");
  ASSERT_FALSE(gone.ok());
  EXPECT_THAT(gone.error(), HasSubstr("Variable not found: mark"));

  // A scope entry overwritten by a script is back at its value next time.
  scope.push_integer("value", 1);
  EXPECT_EQ(*text("value = value + 1; return value"), "2");
  // The same script runs twice. If the assignment to value outlived the run, the second result
  // would be 3.
  EXPECT_EQ(*text("value = value + 1; return value"), "2");
}

TEST_F(ScriptEngineTest, TheOfferedLibrariesCannotBeChanged) {
  // Each script writes to a shared library table or metatable, and every one must fail. The next
  // check shows the library still answers normally.
  for (const char* script :
       {"math.pi = 3", "string.upper = nil", "table.insert = print", "utf8.len = nil",
        "setmetatable(_ENV, nil)", "getmetatable('').__index.upper = nil",
        "table.insert(math, 1)"}) {
    EXPECT_FALSE(text(script).ok()) << script;
  }
  EXPECT_TRUE(*yes_no("math.pi > 3.14 and ('x'):upper() == 'X' and string.upper('a') == 'A'"));
}

TEST_F(ScriptEngineTest, TheLibraryOffersTextTableMathAndUtf8Functions) {
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {"string.format('%03d', 7)", "007"},
      {"('abc'):sub(2)", "bc"},
      {"select('#', string.find('a-b', '-', 1, true))", "2"},
      {"table.concat({1, 2, 3}, ',')", "1,2,3"},
      {"local t = {3, 1, 2}; table.sort(t); return t[1]", "1"},
      {"math.floor(2.7)", "2"},
      {"math.type(1)", "integer"},
      {"utf8.len('アカ')", "2"},
      {"tostring(tonumber('12.5'))", "12.5"},
      {"local n = 0; for k, v in pairs({a = 1, b = 2}) do n = n + v end; return n", "3"},
      {"select(2, pcall(error, 'boom', 0))", "boom"},
  };
  for (const auto& c : cases) {
    auto shown = text(c.script);
    ASSERT_TRUE(shown.ok()) << c.script << ": " << shown.error();
    EXPECT_EQ(*shown, c.text) << c.script;
  }
}

TEST_F(ScriptEngineTest, NoFileProcessModuleOrDebugAccess) {
  // None of these names exists in the environment, so reading one fails as a missing variable
  // rather than yielding a value.
  for (const char* name : {"io", "os", "debug", "package", "require", "dofile", "loadfile", "load",
                           "collectgarbage", "coroutine", "_G"}) {
    auto result = text(name);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_THAT(result.error(), HasSubstr(std::string("Variable not found: ") + name));
  }
  EXPECT_FALSE(text("string.dump(print)").ok());
}

TEST_F(ScriptEngineTest, CompileAndRunTimeErrorsCarryTheEnginesText) {
  for (int run = 0; run < 2; ++run) {  // the second run reuses the compiled result
    // The error is expected again on the second run, so a failed compile stays reported and does
    // not turn into a silent success.
    auto broken = yes_no("value ==");
    ASSERT_FALSE(broken.ok());
    EXPECT_THAT(broken.error(), HasSubstr("script:1:"));
    EXPECT_THAT(broken.error(), HasSubstr("syntax error"));
  }
  scope.push_text("value", "abc");
  // Comparing a string with a number raises a run-time error. The final check shows later
  // evaluations still work.
  auto failing = yes_no("value < 0");
  ASSERT_FALSE(failing.ok());
  EXPECT_THAT(failing.error(), HasSubstr("attempt to compare"));
  EXPECT_TRUE(*yes_no("value == 'abc'"));  // the engine goes on after a failure
}

TEST_F(ScriptEngineTest, PrintWritesALineToStandardOutput) {
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(yes_no("print('checked', 3) return true").ok());
  // stdout is flushed before the capture is taken so buffered print output is included. print
  // separates its arguments with a tab and ends with a newline.
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "checked\t3\n");
}

TEST(ScriptEngine, EnginesMoveWithTheirCompiledScripts) {
  ScriptEngine first;
  ScriptScope scope;
  scope.push_integer("value", 3);
  ASSERT_TRUE(*first.evaluate_bool("value == 3", scope));
  // After the move, the second engine must evaluate both a script compiled before the move and a
  // new one. Nothing is asserted about first.
  ScriptEngine second = std::move(first);
  EXPECT_TRUE(*second.evaluate_bool("value == 3", scope));
  EXPECT_FALSE(*second.evaluate_bool("is_zero_string(value)", scope));
}

}  // namespace
}  // namespace velk
