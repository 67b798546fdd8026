// Calls natives the way stored scripts do: through the engine, so that the
// kind resolution of every call is part of what is tested.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "data_validator/script_engine.hpp"

namespace velk::testing_natives {

/// One script call and its expected answer; `answer` is "true", "false",
/// a text result, or "not found" for a call no registration takes.
struct Call {
  const char* script;
  const char* answer;
};

inline std::string answer_of(ScriptEngine& engine, const ScriptScope& scope, const char* script) {
  auto shown = engine.evaluate_text(script, scope);
  if (shown.ok()) return *shown;
  return shown.error().find("Function not found") != std::string::npos ? "not found"
                                                                        : "error: " + shown.error();
}

/// Runs each call in `scope` and compares its answer.
template <class Calls>
void expect_answers(const Calls& calls, const ScriptScope& scope = ScriptScope()) {
  ScriptEngine engine;
  for (const Call& call : calls)
    EXPECT_EQ(answer_of(engine, scope, call.script), call.answer) << call.script;
}

}  // namespace velk::testing_natives
