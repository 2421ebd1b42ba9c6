// SPDX-License-Identifier: MIT
// The snippet interpreter: a Lua state on a capped allocator, an instruction-count hook
// that ends the script at its deadline, the four functions that read the text object,
// and the sandbox environment the script is loaded into.
#include "textengine/lua_interpreter.h"

#include "textengine/glyphwork.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

namespace {

using Clock = std::chrono::steady_clock;

// Instructions between two looks at the clock: cheap enough to be invisible, often
// enough that a loop is stopped within a millisecond of its deadline.
constexpr int kHookInterval = 1000;
// The interpreter and its libraries take about 30 KB before a script runs.
constexpr uint64_t kMinimumMemory = 1u << 20;

struct SandboxRun {
    _Glyphwork* gw;
    const std::optional<std::string>* clipboard;
    uint64_t memory_limit;
    uint64_t memory_used;
    Clock::time_point deadline;
    uint32_t time_ms;
    bool expired;       // the deadline passed: every later instruction fails again
    bool out_of_memory; // the cap was hit once: no caught error may carry on
};

SandboxRun* run_of(lua_State* L) {
    return *static_cast<SandboxRun**>(lua_getextraspace(L));
}

void* capped_alloc(void* ud, void* ptr, size_t old_size, size_t new_size) {
    auto* run = static_cast<SandboxRun*>(ud);
    const uint64_t old_bytes = ptr ? old_size : 0; // without ptr, old_size is a type code
    if (new_size == 0) {
        run->memory_used -= old_bytes;
        free(ptr);
        return nullptr;
    }
    if (new_size > old_bytes && new_size - old_bytes > run->memory_limit - run->memory_used) {
        run->out_of_memory = true;
        return nullptr;
    }
    void* grown = realloc(ptr, new_size);
    if (!grown) {
        if (new_size <= old_bytes) return ptr; // Lua relies on shrinking never failing
        run->out_of_memory = true;
        return nullptr;
    }
    run->memory_used = run->memory_used - old_bytes + new_size;
    return grown;
}

// Raises an error whose message is exactly the text, with no position in front: the
// message becomes the expansion text.
template <typename... Args> int raise(lua_State* L, const char* format, Args... args) {
    lua_pushfstring(L, format, args...);
    return lua_error(L);
}

void deadline_hook(lua_State* L, lua_Debug*) {
    SandboxRun* run = run_of(L);
    if (!run->expired && Clock::now() < run->deadline) return;
    run->expired = true;
    raise(L, "Error: the script ran longer than %d ms and was stopped.",
          static_cast<int>(run->time_ms));
}

bool must_end(lua_State* L) {
    const SandboxRun* run = run_of(L);
    return run->expired || run->out_of_memory;
}

// pcall for scripts: as the library's, except that the deadline's error and running out
// of memory pass through it, so a script cannot catch its own stop.
int finish_pcall(lua_State* L, int status, lua_KContext extra) {
    if (status != LUA_OK && status != LUA_YIELD) {
        if (must_end(L)) return lua_error(L);
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - static_cast<int>(extra);
}

int guarded_pcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushboolean(L, 1);
    lua_insert(L, 1);
    const int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, finish_pcall);
    return finish_pcall(L, status, 0);
}

// coroutine.resume for scripts: a coroutine stopped by the deadline or the memory cap
// stops its resumer too.
int guarded_resume(lua_State* L) {
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    if (must_end(L) && lua_gettop(L) >= 2 && !lua_toboolean(L, 1)) {
        lua_pushvalue(L, 2);
        return lua_error(L);
    }
    return lua_gettop(L);
}

// The native functions: each first takes `_GW` from the global table off the stack.
_Glyphwork* take_object(lua_State* L) {
    lua_getglobal(L, "_GW");
    auto* gw = static_cast<_Glyphwork*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return gw;
}

int native_get_selection(lua_State* L) {
    _Glyphwork* gw = take_object(L);
    if (lua_gettop(L) != 0) return raise(L, "Incorrect number of arguments to `gw_get_selection`");
    const range selection = gw_get_selection(gw);
    lua_pushinteger(L, static_cast<lua_Integer>(selection.location));
    lua_pushinteger(L, static_cast<lua_Integer>(selection.length));
    return 2;
}

int native_length(lua_State* L) {
    _Glyphwork* gw = take_object(L);
    if (lua_gettop(L) != 0) return raise(L, "Incorrect number of arguments to `gw_length`");
    lua_pushinteger(L, static_cast<lua_Integer>(gw_length(gw)));
    return 1;
}

// A whole number from a script, or an error naming the argument.
lua_Integer integer_argument(lua_State* L, int index, const char* name) {
    if (lua_type(L, index) != LUA_TNUMBER)
        raise(L, "Error: `%s` argument to `gw_retrieve_text` is not a number.", name);
    int exact = 0;
    const lua_Integer value = lua_tointegerx(L, index, &exact);
    if (!exact) raise(L, "Error: `%s` argument to `gw_retrieve_text` is not an integer.", name);
    return value;
}

int native_retrieve_text(lua_State* L) {
    _Glyphwork* gw = take_object(L);
    if (lua_gettop(L) != 2) return raise(L, "Incorrect number of arguments to `gw_retrieve_text`");
    const lua_Integer offset = integer_argument(L, 1, "offset");
    const lua_Integer length = integer_argument(L, 2, "length");
    // In range, or -1 for "to the end"; compared so that nothing can wrap.
    const uint64_t size = gw_length(gw);
    const bool fits = offset >= 0 && static_cast<uint64_t>(offset) <= size &&
                      (length == -1 || (length >= 0 && static_cast<uint64_t>(length) <=
                                                           size - static_cast<uint64_t>(offset)));
    if (!fits) return raise(L, "`gw_retrieve_text` failed to retrieve text.");
    char* text = nullptr;
    uint64_t taken = 0;
    gw_retrieve_text(gw, static_cast<uint64_t>(offset),
                     length == -1 ? RANGE_NOT_FOUND_VALUE : static_cast<uint64_t>(length), &text,
                     &taken);
    if (!text) return raise(L, "`gw_retrieve_text` failed to retrieve text.");
    lua_pushlstring(L, text, taken);
    free(text);
    return 1;
}

int native_get_clipboard(lua_State* L) {
    take_object(L);
    if (lua_gettop(L) != 0) return raise(L, "Incorrect number of arguments to `gw_get_clipboard`");
    const std::optional<std::string>& clipboard = *run_of(L)->clipboard;
    if (clipboard)
        lua_pushlstring(L, clipboard->data(), clipboard->size());
    else
        lua_pushliteral(L, "");
    return 1;
}

// Loads a script as text only (no precompiled chunks) into the sandbox and calls it;
// returns nil and the message when it does not load, else what pcall returns.
int run_sandbox(lua_State* L) {
    size_t length = 0;
    const char* code = luaL_checklstring(L, 1, &length);
    if (luaL_loadbufferx(L, code, length, "=snippet", "t") != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    lua_getglobal(L, "sandbox_env");
    lua_setupvalue(L, -2, 1); // the chunk's _ENV
    const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_pushboolean(L, status == LUA_OK);
    lua_insert(L, 2);
    return lua_gettop(L) - 1;
}

// Builds `sandbox_env` from the full environment. Entries missing from this Lua build
// are nil. Strings' methods are the sandbox's string functions too, so `("").dump` and
// the like are out of reach.
constexpr const char* kSandboxChunk = R"lua(
local function pick(source, names)
  local t = {}
  if source then
    for _, name in ipairs(names) do t[name] = source[name] end
  end
  return t
end
local env = {
  ipairs = ipairs, next = next, pairs = pairs, pcall = guarded_pcall, tonumber = tonumber,
  tostring = tostring, type = type, unpack = unpack,
  coroutine = pick(coroutine, {"create", "resume", "running", "status", "wrap"}),
  string = pick(string, {"byte", "char", "find", "format", "gmatch", "gsub", "len", "lower",
                         "match", "rep", "reverse", "sub", "upper"}),
  utf8 = pick(utf8, {"char", "charpattern", "codes", "codepoint", "len", "offset"}),
  table = pick(table, {"insert", "maxn", "remove", "sort"}),
  math = pick(math, {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh", "deg", "exp",
                     "floor", "fmod", "frexp", "huge", "ldexp", "log", "log10", "max", "min",
                     "modf", "pi", "pow", "rad", "random", "sin", "sinh", "sqrt", "tan", "tanh"}),
  os = pick(os, {"clock", "difftime", "time"}),
  _GW_REPLACE_OFFSET = _GW_REPLACE_OFFSET, _GW_REPLACE_LEN = _GW_REPLACE_LEN,
  gw_get_selection = gw_get_selection, gw_length = gw_length,
  gw_retrieve_text = gw_retrieve_text, gw_get_clipboard = gw_get_clipboard,
}
env.coroutine.resume = guarded_resume
getmetatable("").__index = env.string
sandbox_env = env
)lua";

void show_stack(lua_State* L) {
    fprintf(stderr, "\nShowStack -- %s\n", "Error");
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        switch (lua_type(L, i)) {
        case LUA_TNUMBER:
            fprintf(stderr, "%2d: number : %d\n", i, static_cast<int>(lua_tointeger(L, i)));
            break;
        case LUA_TSTRING:
            fprintf(stderr, "%2d: string : %s\n", i, lua_tostring(L, i));
            break;
        case LUA_TTABLE:
            fprintf(stderr, "%2d: table\n", i);
            break;
        case LUA_TFUNCTION:
            fprintf(stderr, lua_iscfunction(L, i) ? "%2d: cfunction\n" : "%2d: function\n", i);
            break;
        case LUA_TBOOLEAN:
            fprintf(stderr,
                    lua_toboolean(L, i) ? "%2d: boolean : true\n" : "%2d: boolean : false\n", i);
            break;
        case LUA_TUSERDATA:
            fprintf(stderr, "%2d: userdata\n", i);
            break;
        case LUA_TLIGHTUSERDATA:
            fprintf(stderr, "%2d: light userdata\n", i);
            break;
        default:
            fprintf(stderr, "%2d: nil\n", i);
            break;
        }
    }
}

struct LuaCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};

} // namespace

lua_script_result run_lua_script(_Glyphwork* gw, const char* script, uint64_t location,
                                 uint64_t length, lua_limits limits,
                                 const std::optional<std::string>& clipboard) {
    // The setup outside protected calls needs well under this; the script text too.
    limits.memory_bytes = std::max(limits.memory_bytes, kMinimumMemory);
    if (strlen(script) > limits.memory_bytes / 4) return {true, "Error: the script is too long."};
    SandboxRun run{gw,
                   &clipboard,
                   limits.memory_bytes,
                   0,
                   Clock::now() + std::chrono::milliseconds(limits.time_ms),
                   limits.time_ms,
                   false,
                   false};
    std::unique_ptr<lua_State, LuaCloser> state(lua_newstate(capped_alloc, &run));
    if (!state) return {true, "Error: the script could not start (not enough memory)."};
    lua_State* L = state.get();
    *static_cast<SandboxRun**>(lua_getextraspace(L)) = &run;
    lua_sethook(L, deadline_hook, LUA_MASKCOUNT, kHookInterval);

    lua_register(L, "gw_get_selection", native_get_selection);
    lua_register(L, "gw_length", native_length);
    lua_register(L, "gw_retrieve_text", native_retrieve_text);
    lua_register(L, "gw_get_clipboard", native_get_clipboard);
    lua_register(L, "run_sandbox", run_sandbox);
    lua_register(L, "guarded_pcall", guarded_pcall);
    luaL_openlibs(L);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, guarded_resume, 1);
    lua_setglobal(L, "guarded_resume");
    lua_pop(L, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(location));
    lua_setglobal(L, "_GW_REPLACE_OFFSET");
    lua_pushinteger(L, static_cast<lua_Integer>(length));
    lua_setglobal(L, "_GW_REPLACE_LEN");

    if (luaL_loadstring(L, kSandboxChunk) != LUA_OK)
        fprintf(stderr, "Error loading script: %s\n", lua_tostring(L, -1));
    else if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        fprintf(stderr, "Error priming: %s\n", lua_tostring(L, -1));

    lua_getglobal(L, "run_sandbox");
    lua_pushlightuserdata(L, gw);
    lua_setglobal(L, "_GW");
    lua_pushstring(L, script);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != LUA_OK) {
        fprintf(stderr, "Error calling run_sandbox: %s\n", lua_tostring(L, -1));
        show_stack(L);
    }
    // The script is over: reading its result (a number becomes text here) must not fail
    // for want of memory outside a protected call.
    lua_sethook(L, nullptr, 0, 0);
    run.memory_limit = UINT64_MAX;
    lua_script_result result{false, {}};
    if (lua_gettop(L) > 0 && lua_isstring(L, -1)) {
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        if (text) result = {true, std::string(text, size)};
    }
    return result;
}
