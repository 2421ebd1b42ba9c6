# SPDX-License-Identifier: MIT
# Lua 5.3 runs "%script:" snippets in a sandbox.
pkg_check_modules(LUA53 REQUIRED IMPORTED_TARGET lua5.3)
target_link_libraries(textengine PUBLIC PkgConfig::LUA53)
