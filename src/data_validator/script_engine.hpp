// ScriptEngine: the embedded Lua 5.4 engine that runs the check and repair
// scripts of the rules database.
//
// Scripts see Lua's operators, its string, table, math and utf8 libraries,
// the basic functions (print, tostring, tonumber, type, pairs, ipairs, next,
// select, pcall, error, assert, ...), the natives (native_registry.hpp)
// and the names of the scope they are evaluated in. There is no file,
// process, module-loading or debug access. Reading a name that is neither in
// the scope nor offered fails with "Variable not found: name".
//
// Every evaluation starts from a fresh environment: whatever a script
// assigns to a global is gone when it ends, and neither the scope nor the
// offered libraries can be changed by a script. A script may be an
// expression ("value == 0") or a block with `return`.
//
// The scope lives in the engine as two layers of named values: a script
// sees a name of the upper layer before one of the lower layer, and both
// before the library. A validation pass fills the upper layer once per row
// (the cells) and changes a few entries of the lower one per rule (value,
// value_str, ...), so that an evaluation costs a handful of table writes.
// Names are interned once per engine; cells are converted once per row into
// slots that several entries can share. One-off evaluations take a
// ScriptScope, which is loaded into the upper layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "data_validator/script_scope.hpp"

namespace velk {

/// A scope name as one engine numbers it (ScriptEngine::intern).
using ScopeName = std::uint32_t;

/// A script compiled in one engine, to be run there many times.
struct CompiledScript {
  int function = 0;   ///< the engine's number for it; 0 when it did not compile
  std::string error;  ///< the compiler's text when it did not compile

  /// Whether the script can read the scope entry `name` (script_source.hpp);
  /// an entry it cannot read may hold anything while it runs.
  bool may_read(ScopeName name) const { return reads_all || (name < reads.size() && reads[name]); }

  bool reads_all = true;
  std::vector<bool> reads;  ///< by ScopeName, when not reads_all
  /// A name whose false value makes the script answer false (script_source.hpp).
  std::optional<ScopeName> guard;
  /// Whether it answers the same whenever the scope entries it reads hold
  /// the same values (is_steady of script_source.hpp).
  bool steady = false;
};

class ScriptEngine {
 public:
  /// Creates the engine with its library and the natives registered.
  ScriptEngine();
  ~ScriptEngine();
  ScriptEngine(ScriptEngine&&) noexcept;
  ScriptEngine& operator=(ScriptEngine&&) noexcept;
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // --- one-off evaluations ---
  // The steps a validation pass takes, in one call: `script` compiled (once
  // per text), `scope` loaded as a repair's scope is, then run_bool or
  // run_text.

  /// Evaluates `script` in `scope` and answers its result, which must be a
  /// boolean. Fails with the engine's text when the script does not compile
  /// or fails while running, and with "Script result is <kind>, expected
  /// boolean" for any other result.
  Result<bool> evaluate_bool(std::string_view script, const ScriptScope& scope);

  /// Evaluates `script` in `scope` and answers its result's display text
  /// (Lua's tostring form: a text unchanged, 12, 1500.0, true, nil). Fails
  /// with the engine's text when the script does not compile or fails.
  Result<std::string> evaluate_text(std::string_view script, const ScriptScope& scope);

  // --- compiled scripts ---

  /// Compiles `script` (an expression first, else a block). Each distinct
  /// text is compiled once per engine; the answer stays valid as long as
  /// the engine.
  const CompiledScript& compile(std::string_view script);

  /// Runs `script` in the layered scope; the results as evaluate_bool and
  /// evaluate_text give them.
  Result<bool> run_bool(const CompiledScript& script);
  Result<std::string> run_text(const CompiledScript& script);
  /// Loads `scope` into the upper layer (the lower one emptied), then runs.
  Result<std::string> run_text(const CompiledScript& script, const ScriptScope& scope);

  // --- the layered scope ---

  using Name = ScopeName;
  enum class Layer : std::uint8_t { Upper, Lower };
  /// Which value of a cell slot: the converted value or the text.
  enum class CellPart : std::uint8_t { Value, Text };

  /// The engine's number for a scope name (the same number every time).
  Name intern(std::string_view name);

  /// Sets the text part of cell slot `slot`.
  void set_cell_text(std::uint32_t slot, std::string_view text);
  /// Sets the value part of cell slot `slot` to `value`; a text value is
  /// the slot's text part, which must be set.
  void set_cell_value(std::uint32_t slot, const ScopeValue& value);

  void put(Layer layer, Name name, const ScopeValue& value);
  void put_text(Layer layer, Name name, std::string_view text);
  void put_bool(Layer layer, Name name, bool value);
  void put_integer(Layer layer, Name name, std::int64_t value);
  /// Puts a part of cell slot `slot`, which must have been set.
  void put_cell(Layer layer, Name name, std::uint32_t slot, CellPart part);
  /// Removes the entry `name` from the layer.
  void erase(Layer layer, Name name);
  /// Removes every entry of the layer.
  void clear(Layer layer);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velk
