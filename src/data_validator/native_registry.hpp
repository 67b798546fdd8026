// The native functions that check and repair scripts call: 34 registrations
// under 15 names, told apart by the kinds of their parameters.
//
// A call binds only to the registration whose parameter kinds equal the
// run-time kinds of its arguments: a Lua integer matches only an integer
// parameter, a float only a float parameter, a string only a text
// parameter, and booleans match nothing. Without a match the call fails with
// "Function not found: name(kind, ...)".
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "data_validator/script_scope.hpp"

struct lua_State;

namespace velk {

struct NativeRegistration {
  const char* name;
  std::uint8_t arity;                   ///< 1 or 2
  std::array<ScriptKind, 2> parameters; ///< the first `arity` are used
  /// Runs the native on the arguments at stack positions 1..arity, which
  /// have the kinds above, and pushes its one result.
  int (*call)(lua_State*);
};

/// The registrations in registration order.
std::span<const NativeRegistration> native_registrations();

/// Sets one function per distinct native name in the table at stack index
/// `table_index`; each one resolves its calls among its registrations.
void install_natives(lua_State* state, int table_index);

}  // namespace velk
