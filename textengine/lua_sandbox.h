// SPDX-License-Identifier: MIT
// Lua snippet scripts: an expansion that begins with "%script:" is a Lua 5.3 program
// whose result replaces the trigger. Each run has a fresh interpreter inside a sandbox
// that sees only a few safe library functions and four functions that read the text
// object; it runs in a child process, so that no script, however hostile, can hold up
// or harm the editor: its memory is capped, its time is limited (a wall-clock deadline
// checked every few thousand instructions, which the script's own pcall cannot
// swallow) and a child that still runs past the deadline (stuck inside one library
// call such as a pathological pattern match) is killed.
#pragma once

#include <cstdint>

struct _Glyphwork;

struct lua_limits {
    uint64_t memory_bytes; // the interpreter's whole heap
    uint32_t time_ms;      // wall clock, from the start of the run
};

// A snippet should finish while the user types; past a second it is a runaway. The heap
// leaves room for a script that reads and rewrites a whole large note.
inline constexpr lua_limits LUA_DEFAULT_LIMITS{64ull << 20, 1000};

// The script's result as a new heap string, or NULL (no result, or no object or
// script). A script that fails or is stopped yields its error message.
char* gw_run_lua(_Glyphwork* gw, const char* script, uint64_t location, uint64_t length);
char* gw_run_lua_limited(_Glyphwork* gw, const char* script, uint64_t location, uint64_t length,
                         lua_limits limits);
