// ScriptEngine: the embedded Lua 5.4 engine that runs the check and repair
// scripts of the rules database.
//
// Scripts see Lua's operators, its string, table, math and utf8 libraries,
// the basic functions (print, tostring, tonumber, type, pairs, ipairs, next,
// select, pcall, error, assert, ...), the 34 natives (native_registry.hpp)
// and the names of the scope they are evaluated in. There is no file,
// process, module-loading or debug access. Reading a name that is neither in
// the scope nor offered fails with "Variable not found: name".
//
// Every evaluation starts from a fresh environment: whatever a script
// assigns to a global is gone when it ends, and the offered libraries cannot
// be changed. Each distinct script text is compiled once per engine and
// reused, which is observably the same as compiling it anew. A script may be
// an expression ("value == 0") or a block with `return`.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "data_validator/script_scope.hpp"

namespace velk {

class ScriptEngine {
 public:
  /// Creates the engine with its library and the natives registered.
  ScriptEngine();
  ~ScriptEngine();
  ScriptEngine(ScriptEngine&&) noexcept;
  ScriptEngine& operator=(ScriptEngine&&) noexcept;
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  /// Evaluates `script` in `scope` and answers its result, which must be a
  /// boolean. Fails with the engine's text when the script does not compile
  /// or fails while running, and with "Script result is <kind>, expected
  /// boolean" for any other result.
  Result<bool> evaluate_bool(std::string_view script, const ScriptScope& scope);

  /// Evaluates `script` in `scope` and answers its result's display text
  /// (Lua's tostring form: a text unchanged, 12, 1500.0, true, nil). Fails
  /// with the engine's text when the script does not compile or fails.
  Result<std::string> evaluate_text(std::string_view script, const ScriptScope& scope);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velk
