// What the engine reads off a script's text: the probe rewrite of
// `pcall(function() return name end)` (where it is made, and that a probed
// script answers what the original answers), and which scripts are steady.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data_validator/script_source.hpp"
#include "data_validator/script_engine.hpp"

namespace velk {
namespace {

TEST(NameProbe, RewritesOnlyWhereTheIdiomCannotMeanAnythingElse) {
  struct Case {
    const char* script;
    std::optional<std::string> rewritten;
  };
  const Case cases[] = {
      {"local ok, v = pcall(function() return dataset_X end)\nreturn ok",
       "local ok, v = P(\"dataset_X\")\nreturn ok"},
      {"pcall( function ( ) return a end ) and pcall(function() return b end)", "P(\"a\") and P(\"b\")"},
      {"x .. pcall(function() return a end)", "x .. P(\"a\")"},
      {"'pcall(function() return a end)' .. pcall(function() return a end)",
       "'pcall(function() return a end)' .. P(\"a\")"},
      {"-- pcall(function() return a end)\nreturn pcall(function() return a end)",
       "-- pcall(function() return a end)\nreturn P(\"a\")"},
      {"[[\n]] .. pcall(function() return a end)", "[[\n]] .. P(\"a\")"},
      // Nothing to rewrite, or the idiom may mean something else.
      {"value == 0", std::nullopt},
      {"pcall(function() return a end, 1)", std::nullopt},
      {"pcall(function() return a.b end)", std::nullopt},
      {"pcall(function()\nreturn a end)", std::nullopt},
      {"t.pcall(function() return a end)", std::nullopt},
      {"t:pcall(function() return a end)", std::nullopt},
      {"local a = 1 return pcall(function() return a end)", std::nullopt},
      {"pcall(function() return a end) and pcall(print)", std::nullopt},
      {"local pcall = print return pcall(function() return a end)", std::nullopt},
      {"_ENV.x = 1 return pcall(function() return a end)", std::nullopt},
      {"\"unfinished .. pcall(function() return a end)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_name_probes(c.script, "P"), c.rewritten) << c.script;
}

// A probed script against the same script kept from the rewrite by a
// harmless read of _ENV on its first line.
TEST(NameProbe, ProbedScriptsAnswerAsPcallDoes) {
  struct Case {
    const char* script;
    bool dataset;  ///< the scope holds dataset_X
    const char* answer;
  };
  const Case cases[] = {
      {"local ok, v = pcall(function() return dataset_X end) return tostring(ok) .. ' ' .. tostring(v)", false,
       "false script:1: Variable not found: dataset_X"},
      {"local ok, v = pcall(function() return dataset_X end) return tostring(ok) .. ' ' .. tostring(v)", true,
       "true KCMNH"},
      {"local n = 0\n\nlocal ok, v = pcall(function() return dataset_X end) return v", false,
       "script:3: Variable not found: dataset_X"},
      {"local ok, f = pcall(function() return tostring end) return tostring(ok) .. ' ' .. f(12)", false,
       "true 12"},
      {"dataset_Y = 1 local ok = pcall(function() return dataset_X end) return ok", true, "true"},
      {"return select('#', pcall(function() return dataset_X end))", false, "2"},
  };
  for (const Case& c : cases) {
    ScriptScope scope;
    scope.push_text("value", "v");
    if (c.dataset) scope.push_text("dataset_X", "KCMNH");
    ScriptEngine engine;
    const auto probed = engine.evaluate_text(c.script, scope);
    const auto plain = engine.evaluate_text(std::string("local _ = _ENV ") + c.script, scope);
    ASSERT_TRUE(probed.ok()) << c.script << ": " << probed.error();
    ASSERT_TRUE(plain.ok()) << c.script << ": " << plain.error();
    EXPECT_EQ(*probed, c.answer) << c.script;
    EXPECT_EQ(*plain, c.answer) << c.script;
  }
}

TEST(NameProbe, AScopeValueCalledPcallFailsAsTheCallWould) {
  ScriptScope scope;
  scope.push_text("pcall", "not a function");
  ScriptEngine engine;
  const char* script = "local ok = pcall(function() return dataset_X end) return ok";
  const auto probed = engine.evaluate_text(script, scope);
  const auto plain = engine.evaluate_text(std::string("local _ = _ENV ") + script, scope);
  ASSERT_FALSE(probed.ok());
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(probed.error(), plain.error());
  EXPECT_EQ(probed.error(), "script:1: attempt to call a string value (global 'pcall')");
}

// Steady: nothing of the library but listed functions, read with Lua's
// lexical rules, so that what a literal or a comment holds counts for
// nothing and what the code reaches counts however it is spelled.
TEST(SteadyScript, ReachesOnlyListedLibraryFunctions) {
  struct Case {
    const char* script;
    bool steady;
  };
  const Case cases[] = {
      {"is_latin1_column and value_str:find(\"[\\128-\\255]\") ~= nil and contains_fullwidth(value)", true},
      {"#value_str > max_length and (utf8.len(value_str) or 0) > max_length", true},
      {"contains_non_kanji((string.gsub(value_str, \"／\", \"\")))", true},
      {"math.type(value) ~= 'float' -- math['random']() < 0.5", true},
      {"--[==[ tostring({})\n]] ]==] value_str == [[math[\"random\"]()]]", true},
      {"value_str == \"\\\"tostring({})\\z\n  [\"", true},
      {"(\"x\"):rep(2) == value_str", true},
      {"local n = #value_str x = n return x > 3", true},
      {"local chosen, code = pcall(function() return dataset_X end)\nreturn chosen and code ~= value_str", true},
      // Chance, addresses, order, output, and the library reached around its names.
      {"math['random']() < 0.5", false},
      {"math[ [[random]] ]() < 0.5", false},
      {"math.random() < 0.5", false},
      {"tostring({}) == value_str", false},
      {"string.format('%p', {}) == value_str", false},
      {"('%p'):format({}) == value_str", false},
      {"value_str.format('%p', {}) == ''", false},
      {"next({a = 1, b = 2}) == 'a'", false},
      {"print(value_str) or true", false},
      {"_ENV.math.floor(value) == 1", false},
      {"string:len() == 6", false},
      {"local s = string return s.len(value_str) > 1", false},
      {"table.sort ~= nil", false},
      {"({value})[1] == 1", false},
      {"select(2, pcall(tostring, {})) == value_str", false},
      {"local ok, f = pcall(function() return tostring end) return f({}) == value_str", false},
      {"local tostring = value_str return tostring == ''", false},
  };
  ScriptEngine engine;
  for (const Case& c : cases) {
    const CompiledScript& compiled = engine.compile(c.script);
    ASSERT_NE(compiled.function, 0) << c.script << ": " << compiled.error;
    EXPECT_EQ(compiled.steady, c.steady) << c.script;
  }
}

}  // namespace
}  // namespace velk
