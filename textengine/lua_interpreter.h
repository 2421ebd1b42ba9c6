// SPDX-License-Identifier: MIT
// One snippet script run in the calling process, with the memory cap and the deadline
// of its limits. The child process of gw_run_lua calls this; nothing else should, since
// a script stuck inside one library call is only stopped by killing its process.
#pragma once

#include "textengine/lua_sandbox.h"

#include <optional>
#include <string>

struct lua_script_result {
    bool has_text; // false: the script gave nothing usable (NULL to the caller)
    std::string text;
};

// `clipboard` is the host's clipboard text, fetched before the run (nullopt: none).
lua_script_result run_lua_script(_Glyphwork* gw, const char* script, uint64_t location,
                                 uint64_t length, lua_limits limits,
                                 const std::optional<std::string>& clipboard);
