#include "data_validator/script_engine.hpp"

#include <lua.hpp>

#include <unordered_map>

#include "data_validator/native_registry.hpp"

namespace velk {
namespace {

// The name under which compile and run-time errors locate themselves
// ("script:1: ...").
constexpr const char* kChunkName = "=script";

// Basic functions that reach files, load code, steer the collector, write
// around metatables or keep warning state; the scripts do without them.
constexpr const char* kWithheldGlobals[] = {"dofile", "loadfile", "load",  "require",
                                            "collectgarbage", "rawset", "warn", "_G"};
// The libraries the scripts get, each behind a read-only proxy.
constexpr const char* kOfferedLibraries[] = {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME,
                                             LUA_UTF8LIBNAME};

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

const char* kind_name(lua_State* lua, int index) {
  if (lua_type(lua, index) == LUA_TNUMBER) return lua_isinteger(lua, index) ? "integer" : "float";
  return luaL_typename(lua, index);
}

void push_scope_value(lua_State* lua, const ScopeValue& value) {
  switch (value.kind) {
    case ScriptKind::Integer: lua_pushinteger(lua, value.integer); break;
    case ScriptKind::Float: lua_pushnumber(lua, value.number); break;
    case ScriptKind::Boolean: lua_pushboolean(lua, value.boolean ? 1 : 0); break;
    case ScriptKind::Text: lua_pushlstring(lua, value.text.data(), value.text.size()); break;
  }
}

// __index of every evaluation's environment: the scope of the running
// evaluation first, then the offered globals, else an error.
// Upvalues: the engine's current-scope slot, the globals table.
int environment_index(lua_State* lua) {
  const auto* slot = static_cast<const ScriptScope* const*>(lua_touserdata(lua, lua_upvalueindex(1)));
  if (lua_type(lua, 2) != LUA_TSTRING) {
    lua_pushvalue(lua, 2);
    lua_rawget(lua, lua_upvalueindex(2));
    return 1;
  }
  std::size_t size = 0;
  const char* name = lua_tolstring(lua, 2, &size);
  ScopeValue value;
  if (*slot && (*slot)->find(std::string_view(name, size), value)) {
    push_scope_value(lua, value);
    return 1;
  }
  lua_pushvalue(lua, 2);
  if (lua_rawget(lua, lua_upvalueindex(2)) != LUA_TNIL) return 1;
  return luaL_error(lua, "Variable not found: %s", name);
}

int refuse_library_change(lua_State* lua) {
  return luaL_error(lua, "the library %s cannot be changed", lua_tostring(lua, lua_upvalueindex(1)));
}

// Replaces globals[name] by an empty table that reads through to the
// library and refuses writes; its metatable is hidden.
void protect_library(lua_State* lua, int globals, const char* name) {
  lua_getfield(lua, globals, name);  // the library
  lua_newtable(lua);                 // proxy
  lua_createtable(lua, 0, 3);        // its metatable
  lua_pushvalue(lua, -3);
  lua_setfield(lua, -2, "__index");
  lua_pushstring(lua, name);
  lua_pushcclosure(lua, refuse_library_change, 1);
  lua_setfield(lua, -2, "__newindex");
  lua_pushboolean(lua, 0);
  lua_setfield(lua, -2, "__metatable");
  lua_setmetatable(lua, -2);
  lua_setfield(lua, globals, name);
  lua_pop(lua, 1);
}

// Converts the value on top into its display text, inside a protected call
// because a __tostring metamethod may fail.
int display_text(lua_State* lua) {
  luaL_tolstring(lua, 1, nullptr);
  return 1;
}

std::string error_text(lua_State* lua, int index) {
  if (lua_type(lua, index) == LUA_TSTRING) {
    std::size_t size = 0;
    const char* bytes = lua_tolstring(lua, index, &size);
    return std::string(bytes, size);
  }
  return std::string("(error object is a ") + kind_name(lua, index) + " value)";
}

}  // namespace

struct ScriptEngine::State {
  struct Compiled {
    int function = LUA_NOREF;  ///< registry reference, or LUA_NOREF when it failed
    std::string error;         ///< the compiler's text when it failed
  };

  lua_State* lua = nullptr;
  const ScriptScope* scope = nullptr;  ///< the running evaluation's scope
  int environment = LUA_NOREF;         ///< the environment table, kept while it stays empty
  int environment_meta = LUA_NOREF;
  std::unordered_map<std::string, Compiled, TransparentHash, std::equal_to<>> compiled;

  State() : lua(luaL_newstate()) {
    open_library();
    lua_pushglobaltable(lua);
    install_natives(lua, -1);
    make_environment_metatable(lua_gettop(lua));
    lua_pop(lua, 1);
    new_environment();
  }
  ~State() { lua_close(lua); }

  void open_library() {
    luaL_requiref(lua, LUA_GNAME, luaopen_base, 1);
    luaL_requiref(lua, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(lua, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(lua, LUA_MATHLIBNAME, luaopen_math, 1);
    luaL_requiref(lua, LUA_UTF8LIBNAME, luaopen_utf8, 1);
    lua_pop(lua, 5);

    lua_pushglobaltable(lua);
    const int globals = lua_gettop(lua);
    for (const char* name : kWithheldGlobals) {
      lua_pushnil(lua);
      lua_setfield(lua, globals, name);
    }
    // string.dump exposes byte code; math.randomseed would carry a seed
    // from one evaluation into the next.
    lua_getfield(lua, globals, LUA_STRLIBNAME);
    lua_pushnil(lua);
    lua_setfield(lua, -2, "dump");
    lua_pop(lua, 1);
    lua_getfield(lua, globals, LUA_MATHLIBNAME);
    lua_pushnil(lua);
    lua_setfield(lua, -2, "randomseed");
    lua_pop(lua, 1);
    for (const char* name : kOfferedLibraries) protect_library(lua, globals, name);
    // Strings keep their methods ("x"):upper(), but their metatable stays hidden.
    lua_pushliteral(lua, "");
    lua_getmetatable(lua, -1);
    lua_pushboolean(lua, 0);
    lua_setfield(lua, -2, "__metatable");
    lua_pop(lua, 3);
  }

  void make_environment_metatable(int globals) {
    lua_createtable(lua, 0, 2);
    lua_pushlightuserdata(lua, &scope);
    lua_pushvalue(lua, globals);
    lua_pushcclosure(lua, environment_index, 2);
    lua_setfield(lua, -2, "__index");
    lua_pushboolean(lua, 0);
    lua_setfield(lua, -2, "__metatable");
    environment_meta = luaL_ref(lua, LUA_REGISTRYINDEX);
  }

  void new_environment() {
    if (environment != LUA_NOREF) luaL_unref(lua, LUA_REGISTRYINDEX, environment);
    lua_newtable(lua);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, environment_meta);
    lua_setmetatable(lua, -2);
    environment = luaL_ref(lua, LUA_REGISTRYINDEX);
  }

  // An environment that a script wrote into is dropped, so that the next
  // evaluation starts from nothing again.
  void keep_environment_fresh() {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, environment);
    lua_pushnil(lua);
    const bool written = lua_next(lua, -2) != 0;
    lua_settop(lua, lua_gettop(lua) - (written ? 3 : 1));
    if (written) new_environment();
  }

  // Expressions are compiled as "return <script>" first, blocks as they are.
  const Compiled& compile(std::string_view script) {
    if (auto found = compiled.find(script); found != compiled.end()) return found->second;
    Compiled result;
    const std::string expression = "return " + std::string(script);
    if (luaL_loadbufferx(lua, expression.data(), expression.size(), kChunkName, "t") == LUA_OK) {
      result.function = luaL_ref(lua, LUA_REGISTRYINDEX);
    } else {
      lua_pop(lua, 1);
      if (luaL_loadbufferx(lua, script.data(), script.size(), kChunkName, "t") == LUA_OK) {
        result.function = luaL_ref(lua, LUA_REGISTRYINDEX);
      } else {
        result.error = error_text(lua, -1);
        lua_pop(lua, 1);
      }
    }
    return compiled.emplace(std::string(script), std::move(result)).first->second;
  }

  // Runs `script` in `with`; on success its one result is left on the stack.
  Result<void> run(std::string_view script, const ScriptScope& with) {
    const Compiled& code = compile(script);
    if (code.function == LUA_NOREF) return fail(code.error);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, code.function);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, environment);
    lua_setupvalue(lua, -2, 1);  // a main chunk's only upvalue is _ENV
    scope = &with;
    const int status = lua_pcall(lua, 0, 1, 0);
    scope = nullptr;
    if (status != LUA_OK) {
      std::string text = error_text(lua, -1);
      lua_pop(lua, 1);
      keep_environment_fresh();
      return fail(std::move(text));
    }
    keep_environment_fresh();
    return {};
  }
};

ScriptEngine::ScriptEngine() : state_(std::make_unique<State>()) {}
ScriptEngine::~ScriptEngine() = default;
ScriptEngine::ScriptEngine(ScriptEngine&&) noexcept = default;
ScriptEngine& ScriptEngine::operator=(ScriptEngine&&) noexcept = default;

Result<bool> ScriptEngine::evaluate_bool(std::string_view script, const ScriptScope& scope) {
  lua_State* lua = state_->lua;
  VELK_TRY(state_->run(script, scope));
  if (lua_type(lua, -1) != LUA_TBOOLEAN) {
    std::string text = std::string("Script result is ") + kind_name(lua, -1) + ", expected boolean";
    lua_pop(lua, 1);
    return fail(std::move(text));
  }
  const bool answer = lua_toboolean(lua, -1) != 0;
  lua_pop(lua, 1);
  return answer;
}

Result<std::string> ScriptEngine::evaluate_text(std::string_view script, const ScriptScope& scope) {
  lua_State* lua = state_->lua;
  VELK_TRY(state_->run(script, scope));
  lua_pushcfunction(lua, display_text);
  lua_insert(lua, -2);
  const int status = lua_pcall(lua, 1, 1, 0);
  std::size_t size = 0;
  const char* bytes = status == LUA_OK ? lua_tolstring(lua, -1, &size) : nullptr;
  std::string text = bytes ? std::string(bytes, size) : error_text(lua, -1);
  lua_pop(lua, 1);
  if (status != LUA_OK) return fail(std::move(text));
  return text;
}

}  // namespace velk
