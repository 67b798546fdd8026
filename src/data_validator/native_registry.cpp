/*
 * Exposes the date and text natives to Lua as overloaded functions chosen by argument kinds at
 * call time. kRegistrations lists every overload, and native_groups gathers them once by name into
 * a static vector. install_natives sets one C closure per group, with the group's address as its
 * only upvalue. dispatch classifies the actual arguments and calls the first member that matches,
 * or raises a Lua error naming the kinds it got.
 */
#include "data_validator/native_registry.hpp"

#include <lua.hpp>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data_validator/date_natives.hpp"
#include "data_validator/text_natives.hpp"

namespace velk {
namespace {

using K = ScriptKind;

// The view points into the string Lua holds on the stack, which covers the native call. dispatch
// only reaches here for string arguments, so lua_tolstring never converts a number in place.
std::string_view text(lua_State* state, int index) {
  std::size_t size = 0;
  const char* bytes = lua_tolstring(state, index, &size);
  return {bytes, size};
}

std::int64_t integer(lua_State* state, int index) { return lua_tointeger(state, index); }

double number(lua_State* state, int index) { return lua_tonumber(state, index); }

// An integer argument as the text the date natives compare: a minus sign
// for negative numbers, no leading zeros.
struct DecimalText {
  // 24 bytes hold any int64 in decimal; the longest, INT64_MIN, takes 20 characters with its sign.
  // The bytes are not null-terminated, so only view() should be read.
  char bytes[24];
  std::size_t size;
  std::string_view view() const { return {bytes, size}; }
};

DecimalText decimal(lua_State* state, int index) {
  DecimalText out{};
  // Base-10 to_chars gives the shortest form, so -42 becomes "-42" with size 3 and 7 becomes "7".
  const auto result = std::to_chars(out.bytes, out.bytes + sizeof out.bytes, integer(state, index));
  out.size = static_cast<std::size_t>(result.ptr - out.bytes);
  return out;
}

int yes_no(lua_State* state, bool answer) {
  lua_pushboolean(state, answer ? 1 : 0);
  return 1;
}

// Serves text-only checks that are given a number: every such call answers false without reading
// the argument.
int no(lua_State* state) { return yes_no(state, false); }

// In the order in which the engine registers them.
const NativeRegistration kRegistrations[] = {
    {"is_future_date", 2, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, compare_partial_date(text(s, 1), text(s, 2))); }},
    {"is_future_date", 2, {K::Integer, K::Text},
     [](lua_State* s) { return yes_no(s, compare_partial_date(decimal(s, 1).view(), text(s, 2))); }},
    {"is_valid_date_format", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, validate_date_format(text(s, 1))); }},
    {"is_valid_date_format", 1, {K::Integer, K::Text},
     [](lua_State* s) { return yes_no(s, validate_date_format(decimal(s, 1).view())); }},
    {"is_date_range_invalid", 2, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, check_date_range_invalid(text(s, 1), text(s, 2))); }},
    {"is_date_range_invalid", 2, {K::Integer, K::Integer},
     [](lua_State* s) {
       // Each DecimalText temporary lives until the full call ends, so both views stay valid while
       // the date check runs.
       return yes_no(s, check_date_range_invalid(decimal(s, 1).view(), decimal(s, 2).view()));
     }},
    {"is_date_range_invalid", 2, {K::Integer, K::Text},
     [](lua_State* s) { return yes_no(s, check_date_range_invalid(decimal(s, 1).view(), text(s, 2))); }},
    {"is_date_range_invalid", 2, {K::Text, K::Integer},
     [](lua_State* s) { return yes_no(s, check_date_range_invalid(text(s, 1), decimal(s, 2).view())); }},
    {"is_valid_date", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, is_valid_date(text(s, 1))); }},
    {"is_numeric_range_invalid", 2, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, is_numeric_range_invalid(text(s, 1), text(s, 2))); }},
    {"is_numeric_range_invalid", 2, {K::Integer, K::Integer},
     [](lua_State* s) { return yes_no(s, is_numeric_range_invalid(integer(s, 1), integer(s, 2))); }},
    {"is_numeric_range_invalid", 2, {K::Float, K::Float},
     [](lua_State* s) { return yes_no(s, is_numeric_range_invalid(number(s, 1), number(s, 2))); }},
    {"is_numeric_range_invalid", 2, {K::Integer, K::Text},
     [](lua_State* s) { return yes_no(s, is_numeric_range_invalid(integer(s, 1), text(s, 2))); }},
    {"is_numeric_range_invalid", 2, {K::Text, K::Integer},
     [](lua_State* s) { return yes_no(s, is_numeric_range_invalid(text(s, 1), integer(s, 2))); }},
    {"is_numeric_range_invalid", 2, {K::Float, K::Text},
     [](lua_State* s) { return yes_no(s, is_numeric_range_invalid(number(s, 1), text(s, 2))); }},
    {"is_numeric_range_invalid", 2, {K::Text, K::Float},
     [](lua_State* s) { return yes_no(s, is_numeric_range_invalid(text(s, 1), number(s, 2))); }},
    {"contains_non_katakana", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, contains_non_katakana(text(s, 1))); }},
    {"contains_non_hiragana", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, contains_non_hiragana(text(s, 1))); }},
    {"contains_non_kanji", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, contains_non_kanji(text(s, 1))); }},
    {"contains_common_mistakes", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, contains_common_mistakes(text(s, 1))); }},
    {"contains_ni", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, contains_ni(text(s, 1))); }},
    {"fix_common_mistakes", 1, {K::Text, K::Text},
     [](lua_State* s) {
       // This native pushes a string instead of a boolean. lua_pushlstring copies it by length, so
       // `fixed` may be destroyed afterwards.
       const std::string fixed = fix_common_mistakes(text(s, 1));
       lua_pushlstring(s, fixed.data(), fixed.size());
       return 1;
     }},
    {"contains_excel_error", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, contains_excel_error(text(s, 1))); }},
    {"contains_excel_error", 1, {K::Integer, K::Text}, no},
    {"contains_excel_error", 1, {K::Float, K::Text}, no},
    {"is_zero_string", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, is_zero_string(text(s, 1))); }},
    {"is_zero_string", 1, {K::Integer, K::Text},
     [](lua_State* s) { return yes_no(s, integer(s, 1) == 0); }},
    {"is_zero_string", 1, {K::Float, K::Text},
     [](lua_State* s) { return yes_no(s, number(s, 1) == 0.0); }},
    {"contains_fullwidth", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, contains_fullwidth(text(s, 1))); }},
    {"contains_fullwidth", 1, {K::Integer, K::Text}, no},
    {"contains_fullwidth", 1, {K::Float, K::Text}, no},
    {"is_non_numeric", 1, {K::Text, K::Text},
     [](lua_State* s) { return yes_no(s, is_non_numeric(text(s, 1))); }},
    {"is_non_numeric", 1, {K::Integer, K::Text}, no},
    {"is_non_numeric", 1, {K::Float, K::Text}, no},
};

// All registrations of one name, which one global function serves.
struct NativeGroup {
  const char* name;
  std::vector<const NativeRegistration*> members;
};

// Built once on first use, as a function-local static. A linear strcmp search puts each
// registration into the group made at its name's first appearance, keeping registration order
// within the group.
const std::vector<NativeGroup>& native_groups() {
  static const std::vector<NativeGroup> groups = [] {
    std::vector<NativeGroup> out;
    for (const auto& registration : kRegistrations) {
      NativeGroup* group = nullptr;
      for (auto& existing : out)
        if (std::strcmp(existing.name, registration.name) == 0) group = &existing;
      if (!group) group = &out.emplace_back(NativeGroup{registration.name, {}});
      group->members.push_back(&registration);
    }
    return out;
  }();
  return groups;
}

// The kind of the argument at `index`, or false for booleans, nil, tables and
// everything else that no parameter accepts.
bool argument_kind(lua_State* state, int index, ScriptKind& kind) {
  // A numeric string such as "12" has type LUA_TSTRING and stays Text. lua_isinteger splits the
  // number subtypes, so 2 is Integer and 2.0 is Float.
  switch (lua_type(state, index)) {
    case LUA_TNUMBER:
      kind = lua_isinteger(state, index) ? ScriptKind::Integer : ScriptKind::Float;
      return true;
    case LUA_TSTRING:
      kind = ScriptKind::Text;
      return true;
    default:
      return false;
  }
}

const char* argument_kind_name(lua_State* state, int index) {
  if (lua_type(state, index) == LUA_TNUMBER) return lua_isinteger(state, index) ? "integer" : "float";
  return luaL_typename(state, index);
}

// Example: is_valid_date(true, nil) raises "Function not found: is_valid_date(boolean, nil)".
// luaL_error does not return; the return only fits the lua_CFunction form.
int function_not_found(lua_State* state, const char* name) {
  std::string signature = std::string(name) + "(";
  for (int index = 1; index <= lua_gettop(state); ++index) {
    if (index > 1) signature += ", ";
    signature += argument_kind_name(state, index);
  }
  signature += ")";
  return luaL_error(state, "Function not found: %s", signature.c_str());
}

int dispatch(lua_State* state) {
  const auto* group = static_cast<const NativeGroup*>(lua_touserdata(state, lua_upvalueindex(1)));
  const int count = lua_gettop(state);
  // Boolean is a filler that no table entry lists, and the second slot is only compared when two
  // arguments came.
  ScriptKind kinds[2] = {ScriptKind::Boolean, ScriptKind::Boolean};
  // Zero or more than two arguments never match, since every entry has arity 1 or 2. The loop
  // stops at the first argument of no matchable kind.
  bool matchable = count >= 1 && count <= 2;
  for (int index = 1; matchable && index <= count; ++index)
    matchable = argument_kind(state, index, kinds[index - 1]);
  if (matchable) {
    for (const NativeRegistration* member : group->members) {
      // Example: is_numeric_range_invalid(1, "5") gives Integer, Text and runs that entry. The
      // call (1, 2.5) gives Integer, Float, which no entry of that name lists, so it fails.
      if (member->arity != count) continue;
      if (member->parameters[0] != kinds[0]) continue;
      if (count == 2 && member->parameters[1] != kinds[1]) continue;
      return member->call(state);
    }
  }
  return function_not_found(state, group->name);
}

}  // namespace

std::span<const NativeRegistration> native_registrations() { return kRegistrations; }

void install_natives(lua_State* state, int table_index) {
  // Made absolute because each push below shifts negative indices; with -1, the setfield would
  // otherwise address the pushed closure.
  const int table = lua_absindex(state, table_index);
  for (const NativeGroup& group : native_groups()) {
    // lua_pushlightuserdata takes a non-const pointer; dispatch casts it back to const. The static
    // groups outlive any Lua state.
    lua_pushlightuserdata(state, const_cast<NativeGroup*>(&group));
    lua_pushcclosure(state, dispatch, 1);
    // lua_setfield pops the closure, so each turn leaves the stack as it was. A field already of
    // that name is replaced.
    lua_setfield(state, table, group.name);
  }
}

}  // namespace velk
