#include "data_validator/script_engine.hpp"

#include <lua.hpp>

#include <string>
#include <unordered_map>
#include <vector>

#include "data_validator/script_source.hpp"
#include "data_validator/native_registry.hpp"
#include "data_validator/script_console.hpp"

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

// Where the engine keeps its tables: fixed positions at the bottom of the
// state's stack, reachable without a look-up from every call the engine
// makes (none of them runs inside a Lua call).
constexpr int kNames = 1;        // Name -> interned name text
constexpr int kUpper = 2;        // the upper scope layer
constexpr int kLower = 3;        // the lower scope layer
constexpr int kCells = 4;        // 2 * slot + 1 -> converted value, 2 * slot + 2 -> text
constexpr int kFunctions = 5;    // compiled script number -> function
constexpr int kEnvironment = 6;  // the next evaluation's environment
constexpr int kFixedSlots = 6;

// The probe's key among the globals: no script name can spell it, and the
// rewritten scripts reach it as `_ENV[<key>]`.
constexpr std::string_view kProbeKey{"\0name probe", 11};
constexpr const char* kProbeExpression = "_ENV[\"\\0name probe\"]";

// What the globals' last look-up answers while the probe asks: "absent".
char absent_marker;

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

// Lua's print, writing through the console (script_console.hpp).
int console_print(lua_State* lua) {
  const int count = lua_gettop(lua);
  for (int i = 1; i <= count; ++i) {
    std::size_t size = 0;
    const char* text = luaL_tolstring(lua, i, &size);
    if (i > 1) console_write(ConsoleStream::Output, "\t");
    console_write(ConsoleStream::Output, std::string_view(text, size));
    lua_pop(lua, 1);
  }
  console_write(ConsoleStream::Output, "\n", true);
  return 0;
}

std::string error_text(lua_State* lua, int index) {
  if (lua_type(lua, index) == LUA_TSTRING) {
    std::size_t size = 0;
    const char* bytes = lua_tolstring(lua, index, &size);
    return std::string(bytes, size);
  }
  return std::string("(error object is a ") + kind_name(lua, index) + " value)";
}

// Sets the metatable {__index = <value on top>, __metatable = false} on the
// table at `index`; pops the value.
void read_through(lua_State* lua, int index) {
  const int table = lua_absindex(lua, index);
  lua_createtable(lua, 0, 2);
  lua_insert(lua, -2);
  lua_setfield(lua, -2, "__index");
  lua_pushboolean(lua, 0);
  lua_setfield(lua, -2, "__metatable");
  lua_setmetatable(lua, table);
}

}  // namespace

struct ScriptEngine::State {
  /// Names put into a layer since it was last cleared.
  struct LayerNames {
    std::vector<Name> listed;
    std::vector<bool> present;  ///< by Name
  };

  lua_State* lua = nullptr;
  int environment_meta = LUA_NOREF;
  int environment_ref = LUA_NOREF;  ///< the current environment, for the probe
  int pcall_ref = LUA_NOREF;        ///< the library's pcall, for the probe
  bool probing = false;             ///< the probe asks: a missing name answers "absent"
  int function_count = 0;
  std::uint64_t environment_number = 0;              ///< counts the environments made
  std::vector<std::uint64_t> function_environment{0};  ///< by function: the environment it holds
  std::unordered_map<std::string, Name, TransparentHash, std::equal_to<>> names;
  LayerNames layers[2];
  std::unordered_map<std::string, CompiledScript, TransparentHash, std::equal_to<>> compiled;

  State() : lua(luaL_newstate()) {
    lua_checkstack(lua, kFixedSlots + 8);
    lua_newtable(lua);  // kNames
    lua_newtable(lua);  // kUpper
    lua_newtable(lua);  // kLower
    lua_newtable(lua);  // kCells
    lua_newtable(lua);  // kFunctions
    lua_pushnil(lua);   // kEnvironment, made below
    open_library();
    lua_pushglobaltable(lua);
    const int globals = lua_gettop(lua);
    install_natives(lua, globals);
    lua_pushcfunction(lua, console_print);
    lua_setfield(lua, globals, "print");
    lua_getfield(lua, globals, "pcall");
    pcall_ref = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_pushlstring(lua, kProbeKey.data(), kProbeKey.size());
    lua_pushlightuserdata(lua, this);
    lua_pushcclosure(lua, probe_name, 1);
    lua_rawset(lua, globals);
    // The chain a name is looked up along: environment, upper layer, lower
    // layer, globals, then a failure.
    lua_pushlightuserdata(lua, this);
    lua_pushcclosure(lua, missing_name, 1);
    read_through(lua, globals);
    lua_pushvalue(lua, globals);
    read_through(lua, kLower);
    lua_pushvalue(lua, kLower);
    read_through(lua, kUpper);
    lua_pop(lua, 1);
    make_environment_metatable();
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

  // The last step of a name's look-up: an error, or "absent" for the probe.
  static int missing_name(lua_State* lua) {
    const auto* state = static_cast<const State*>(lua_touserdata(lua, lua_upvalueindex(1)));
    if (lua_type(lua, 2) != LUA_TSTRING) {
      lua_pushnil(lua);
      return 1;
    }
    if (state->probing) {
      lua_pushlightuserdata(lua, &absent_marker);
      return 1;
    }
    return luaL_error(lua, "Variable not found: %s", lua_tostring(lua, 2));
  }

  // `probe("name")` answers what `pcall(function() return name end)` answers
  // at the same place (script_source.hpp), without raising an error.
  static int probe_name(lua_State* lua) {
    auto* state = static_cast<State*>(lua_touserdata(lua, lua_upvalueindex(1)));
    lua_rawgeti(lua, LUA_REGISTRYINDEX, state->environment_ref);
    const int environment = lua_gettop(lua);
    // `pcall` as the script sees it: the library's, unless a scope value
    // (never a function) hides it, which the call then fails on.
    lua_getfield(lua, environment, "pcall");
    lua_rawgeti(lua, LUA_REGISTRYINDEX, state->pcall_ref);
    if (!lua_rawequal(lua, -1, -2))
      return luaL_error(lua, "attempt to call a %s value (global 'pcall')", luaL_typename(lua, -2));
    lua_pop(lua, 2);
    lua_pushvalue(lua, 1);
    state->probing = true;
    lua_gettable(lua, environment);
    state->probing = false;
    if (lua_touserdata(lua, -1) == &absent_marker) {
      lua_pushboolean(lua, 0);
      luaL_where(lua, 1);
      lua_pushfstring(lua, "Variable not found: %s", lua_tostring(lua, 1));
      lua_concat(lua, 2);
      return 2;
    }
    lua_pushboolean(lua, 1);
    lua_insert(lua, -2);
    return 2;
  }

  void make_environment_metatable() {
    lua_createtable(lua, 0, 2);
    lua_pushvalue(lua, kUpper);
    lua_setfield(lua, -2, "__index");
    lua_pushboolean(lua, 0);
    lua_setfield(lua, -2, "__metatable");
    environment_meta = luaL_ref(lua, LUA_REGISTRYINDEX);
  }

  void new_environment() {
    ++environment_number;
    lua_newtable(lua);
    lua_rawgeti(lua, LUA_REGISTRYINDEX, environment_meta);
    lua_setmetatable(lua, -2);
    lua_pushvalue(lua, -1);
    if (environment_ref == LUA_NOREF) environment_ref = luaL_ref(lua, LUA_REGISTRYINDEX);
    else lua_rawseti(lua, LUA_REGISTRYINDEX, environment_ref);
    lua_replace(lua, kEnvironment);
  }

  // An environment that a script wrote into is dropped, so that the next
  // evaluation starts from nothing again.
  void keep_environment_fresh() {
    lua_pushnil(lua);
    if (lua_next(lua, kEnvironment) == 0) return;
    lua_pop(lua, 2);
    new_environment();
  }

  // Loads `text` as an expression ("return <text>") when it is one, else as
  // a block; leaves the function on top. False (nothing left) on failure.
  bool load(std::string_view text, bool expression) {
    const std::string source = expression ? "return " + std::string(text) : std::string(text);
    if (luaL_loadbufferx(lua, source.data(), source.size(), kChunkName, "t") == LUA_OK) return true;
    lua_pop(lua, 1);
    return false;
  }

  CompiledScript compile_new(std::string_view script, bool& expression) {
    CompiledScript result;
    expression = true;
    if (!load(script, true)) {
      expression = false;
      const std::string block(script);
      if (luaL_loadbufferx(lua, block.data(), block.size(), kChunkName, "t") != LUA_OK) {
        result.error = error_text(lua, -1);
        lua_pop(lua, 1);
        return result;
      }
    }
    // The probe form where it cannot change what the script does.
    if (auto rewritten = rewrite_name_probes(script, kProbeExpression)) {
      if (load(*rewritten, expression)) lua_remove(lua, -2);
    }
    result.function = ++function_count;
    lua_rawseti(lua, kFunctions, result.function);
    function_environment.push_back(0);
    return result;
  }

  // Runs `script` in the layered scope; on success its one result is left
  // on the stack.
  Result<void> run(const CompiledScript& script) {
    if (script.function == 0) return fail(script.error);
    probing = false;
    lua_rawgeti(lua, kFunctions, script.function);
    // A main chunk's only upvalue is _ENV; it keeps the environment given
    // until a new one is made.
    std::uint64_t& given = function_environment[static_cast<std::size_t>(script.function)];
    if (given != environment_number) {
      lua_pushvalue(lua, kEnvironment);
      lua_setupvalue(lua, -2, 1);
      given = environment_number;
    }
    const int status = lua_pcall(lua, 0, 1, 0);
    if (status != LUA_OK) {
      std::string text = error_text(lua, -1);
      lua_pop(lua, 1);
      keep_environment_fresh();
      return fail(std::move(text));
    }
    keep_environment_fresh();
    return {};
  }

  Result<bool> run_bool(const CompiledScript& script) {
    VELK_TRY(run(script));
    if (lua_type(lua, -1) != LUA_TBOOLEAN) {
      std::string text = std::string("Script result is ") + kind_name(lua, -1) + ", expected boolean";
      lua_pop(lua, 1);
      return fail(std::move(text));
    }
    const bool answer = lua_toboolean(lua, -1) != 0;
    lua_pop(lua, 1);
    return answer;
  }

  Result<std::string> run_text(const CompiledScript& script) {
    VELK_TRY(run(script));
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

  // Whether the library has something called `name` (the scope aside).
  bool offers(std::string_view name) {
    lua_pushglobaltable(lua);
    lua_pushlstring(lua, name.data(), name.size());
    const bool found = lua_rawget(lua, -2) != LUA_TNIL;
    lua_pop(lua, 2);
    return found;
  }

  // --- layers ---

  static int index_of(Layer layer) { return layer == Layer::Upper ? kUpper : kLower; }

  // Pushes the key of `name` and notes it in the layer.
  void push_key(Layer layer, Name name) {
    LayerNames& names_of = layers[static_cast<int>(layer)];
    if (name >= names_of.present.size()) names_of.present.resize(name + 1, false);
    if (!names_of.present[name]) {
      names_of.present[name] = true;
      names_of.listed.push_back(name);
    }
    lua_rawgeti(lua, kNames, name);
  }

  void erase(Layer layer, Name name) {
    lua_rawgeti(lua, kNames, name);
    lua_pushnil(lua);
    lua_rawset(lua, index_of(layer));
  }

  void clear(Layer layer) {
    LayerNames& names_of = layers[static_cast<int>(layer)];
    for (Name name : names_of.listed) {
      erase(layer, name);
      names_of.present[name] = false;
    }
    names_of.listed.clear();
  }

  void load_scope(const ScriptScope& scope, ScriptEngine& engine) {
    clear(Layer::Upper);
    clear(Layer::Lower);
    scope.visit([&](std::string_view name, const ScopeValue& value, bool hidden) {
      const Name key = engine.intern(name);
      if (hidden) {
        erase(Layer::Upper, key);
        return;
      }
      push_key(Layer::Upper, key);
      push_scope_value(lua, value);
      lua_rawset(lua, kUpper);
    });
  }
};

ScriptEngine::ScriptEngine() : state_(std::make_unique<State>()) {}
ScriptEngine::~ScriptEngine() = default;
ScriptEngine::ScriptEngine(ScriptEngine&&) noexcept = default;
ScriptEngine& ScriptEngine::operator=(ScriptEngine&&) noexcept = default;

const CompiledScript& ScriptEngine::compile(std::string_view script) {
  if (auto found = state_->compiled.find(script); found != state_->compiled.end()) return found->second;
  bool expression = false;
  CompiledScript compiled = state_->compile_new(script, expression);
  if (compiled.function != 0) {
    if (expression)
      if (auto guard = leading_guard(script)) compiled.guard = intern(*guard);
    compiled.steady = is_steady(script, [this](std::string_view name) { return state_->offers(name); });
    if (auto names = names_read(script)) {
      compiled.reads_all = false;
      for (const std::string& name : *names) {
        const Name number = intern(name);
        if (number >= compiled.reads.size()) compiled.reads.resize(number + 1, false);
        compiled.reads[number] = true;
      }
    }
  }
  return state_->compiled.emplace(std::string(script), std::move(compiled)).first->second;
}

Result<bool> ScriptEngine::evaluate_bool(std::string_view script, const ScriptScope& scope) {
  const CompiledScript& compiled = compile(script);
  state_->load_scope(scope, *this);
  return run_bool(compiled);
}

Result<std::string> ScriptEngine::evaluate_text(std::string_view script, const ScriptScope& scope) {
  return run_text(compile(script), scope);
}

Result<bool> ScriptEngine::run_bool(const CompiledScript& script) { return state_->run_bool(script); }

Result<std::string> ScriptEngine::run_text(const CompiledScript& script) { return state_->run_text(script); }

Result<std::string> ScriptEngine::run_text(const CompiledScript& script, const ScriptScope& scope) {
  state_->load_scope(scope, *this);
  return state_->run_text(script);
}

ScriptEngine::Name ScriptEngine::intern(std::string_view name) {
  if (auto found = state_->names.find(name); found != state_->names.end()) return found->second;
  const Name number = static_cast<Name>(state_->names.size() + 1);
  lua_pushlstring(state_->lua, name.data(), name.size());
  lua_rawseti(state_->lua, kNames, number);
  state_->names.emplace(std::string(name), number);
  return number;
}

void ScriptEngine::set_cell_text(std::uint32_t slot, std::string_view text) {
  lua_State* lua = state_->lua;
  lua_pushlstring(lua, text.data(), text.size());
  lua_rawseti(lua, kCells, 2 * static_cast<lua_Integer>(slot) + 2);
}

void ScriptEngine::set_cell_value(std::uint32_t slot, const ScopeValue& value) {
  lua_State* lua = state_->lua;
  if (value.kind == ScriptKind::Text) lua_rawgeti(lua, kCells, 2 * static_cast<lua_Integer>(slot) + 2);
  else push_scope_value(lua, value);
  lua_rawseti(lua, kCells, 2 * static_cast<lua_Integer>(slot) + 1);
}

void ScriptEngine::put(Layer layer, Name name, const ScopeValue& value) {
  state_->push_key(layer, name);
  push_scope_value(state_->lua, value);
  lua_rawset(state_->lua, State::index_of(layer));
}

void ScriptEngine::put_text(Layer layer, Name name, std::string_view text) {
  state_->push_key(layer, name);
  lua_pushlstring(state_->lua, text.data(), text.size());
  lua_rawset(state_->lua, State::index_of(layer));
}

void ScriptEngine::put_bool(Layer layer, Name name, bool value) {
  state_->push_key(layer, name);
  lua_pushboolean(state_->lua, value ? 1 : 0);
  lua_rawset(state_->lua, State::index_of(layer));
}

void ScriptEngine::put_integer(Layer layer, Name name, std::int64_t value) {
  state_->push_key(layer, name);
  lua_pushinteger(state_->lua, value);
  lua_rawset(state_->lua, State::index_of(layer));
}

void ScriptEngine::put_cell(Layer layer, Name name, std::uint32_t slot, CellPart part) {
  state_->push_key(layer, name);
  lua_rawgeti(state_->lua, kCells, 2 * static_cast<lua_Integer>(slot) + (part == CellPart::Value ? 1 : 2));
  lua_rawset(state_->lua, State::index_of(layer));
}

void ScriptEngine::erase(Layer layer, Name name) { state_->erase(layer, name); }

void ScriptEngine::clear(Layer layer) { state_->clear(layer); }

}  // namespace velk
